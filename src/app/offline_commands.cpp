#include "app/offline_commands.h"

#include <exception>
#include <utility>

#include "app/offline_server.h"
#include "common/runtime.h"
#include "lesson/lesson_state.h"

namespace veyo::app {

CommandResult offline_video_stream_url(const CommandContext& context, const std::string& lesson_id,
                                       const std::string& asset_id,
                                       const std::optional<std::string>& filename) {
    auto reply =
        get_offline_video_stream_url(offline_access(*context.state), lesson_id, asset_id, filename);
    if (!reply) return Err(internal_error(reply.error()));
    return video_stream_url_reply_json(*reply);
}

CommandResult offline_bundle_entry_url(const CommandContext& context, const std::string& lesson_id,
                                       const std::string& item_id) {
    auto reply = get_offline_bundle_entry_url(offline_access(*context.state), lesson_id, item_id);
    if (!reply) return Err(internal_error(reply.error()));
    return bundle_entry_url_reply_json(*reply);
}

void read_offline_asset_task(CommandContext context, std::string lesson_id, std::string asset_id,
                             Responder responder) {
    auto runtime = context.runtime;
    runtime->spawn_blocking([context = std::move(context), lesson_id = std::move(lesson_id),
                             asset_id = std::move(asset_id), responder = std::move(responder)] {
        try {
            auto reply = read_offline_asset(offline_access(*context.state), lesson_id, asset_id);
            if (!reply) return responder.reject_text(internal_error(reply.error()));
            responder.resolve(offline_asset_reply_json(*reply));
        } catch (const std::exception&) {
            responder.reject_text(internal_error("background task failed"));
        }
    });
}

namespace {

// A body that throws never takes the caller down; the page gets an internal error.
std::string thrown_text(std::string_view command, const char* what) {
    return internal_error("Command " + std::string(command) + " failed: " + what);
}

CommandResult stored_manifest(const CommandContext& context, const Args& args) {
    auto payload = lesson::get_stored_lesson_manifest(*context.state, text_arg(args, 0));
    if (!payload) return Err(internal_error(payload.error()));
    return lesson::manifest_payload_to_json(**payload);
}

// The check waits for another check of the lesson, for the store's lock (a compaction
// holds it for long) and for the disk: never on the workers or the file pool that serve
// media, but on the store's own lane.
void offline_status(CommandContext context, Args args, Responder responder) {
    auto runtime = context.runtime;
    runtime->spawn_store([context = std::move(context),
                          lesson_id = std::move(std::get<std::string>(args[0])),
                          responder = std::move(responder)] {
        try {
            auto status = lesson::check_lesson_offline_status(*context.state, lesson_id);
            if (!status) {
                responder.reject_text(internal_error(status.error()));
                return;
            }
            responder.resolve(lesson::offline_status_reply(lesson_id, *status));
        } catch (const std::exception& e) {
            responder.reject_text(thrown_text("get_lesson_offline_status", e.what()));
        }
    });
}

}  // namespace

void register_offline_commands(CommandTable& table) {
    const ArgSpec lesson_id{"lessonId"}, asset_id{"assetId"};
    table.add({.name = "get_stored_lesson_manifest",
               .takes_state = true,
               .args = {lesson_id},
               .run = stored_manifest});
    table.add({.name = "get_lesson_offline_status",
               .takes_state = true,
               .args = {lesson_id},
               .spawn = offline_status});
    table.add({.name = "get_offline_video_stream_url",
               .takes_state = true,
               .args = {lesson_id, asset_id, {"filename", ArgKind::OptionalText}},
               .run = [](const CommandContext& context, const Args& args) {
                   return offline_video_stream_url(context, text_arg(args, 0), text_arg(args, 1),
                                                   optional_text_arg(args, 2));
               }});
    table.add({.name = "get_offline_bundle_entry_url",
               .takes_state = true,
               .args = {lesson_id, {"itemId"}},
               .run = [](const CommandContext& context, const Args& args) {
                   return offline_bundle_entry_url(context, text_arg(args, 0), text_arg(args, 1));
               }});
    table.add({.name = "read_offline_asset",
               .takes_state = true,
               .args = {lesson_id, asset_id},
               .spawn = [](CommandContext context, Args args, Responder responder) {
                   read_offline_asset_task(
                       std::move(context), std::move(std::get<std::string>(args[0])),
                       std::move(std::get<std::string>(args[1])), std::move(responder));
               }});
}

}  // namespace veyo::app
