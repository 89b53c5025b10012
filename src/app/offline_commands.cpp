/*
 * Answers three offline commands for the page: a video stream URL, a bundle entry URL and a
 * whole-file read. Each builds a short-lived OfflineAccess over the state in the command context,
 * calls the matching function and turns its reply into JSON or its error into an internal error.
 * The URL commands return their result directly, while the read runs on the blocking pool and
 * answers through a responder. install_offline_hooks puts all three into the hook table.
 */
#include "app/offline_commands.h"

#include <exception>
#include <utility>

#include "app/offline_server.h"
#include "common/runtime.h"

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
    // The capture list below moves context away, so the runtime handle is copied out first.
    auto runtime = context.runtime;
    runtime->spawn_blocking([context = std::move(context), lesson_id = std::move(lesson_id),
                             asset_id = std::move(asset_id), responder = std::move(responder)] {
        try {
            auto reply = read_offline_asset(offline_access(*context.state), lesson_id, asset_id);
            if (!reply) return responder.reject_text(internal_error(reply.error()));
            responder.resolve(offline_asset_reply_json(*reply));
        } catch (const std::exception&) {
            // A throw here is on a pool thread with no caller to report to, so the page gets a
            // fixed text.
            responder.reject_text(internal_error("background task failed"));
        }
    });
}

void install_offline_hooks(CommandHooks& hooks) {
    hooks.get_offline_video_stream_url = offline_video_stream_url;
    hooks.get_offline_bundle_entry_url = offline_bundle_entry_url;
    hooks.read_offline_asset = read_offline_asset_task;
}

}  // namespace veyo::app
