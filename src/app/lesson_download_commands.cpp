/*
 * Takes in a lesson's signed manifest and runs the lesson's download, as two commands that meet in
 * the lesson state. The first verifies the manifest and stores it in the state's database, and the
 * second loads it from there by lesson id on a thread of its own. Both report progress to the page
 * through one event, and a newly stored manifest cancels a download already running for that
 * lesson.
 */
#include "app/lesson_download_commands.h"

#include <exception>
#include <utility>

#include "asset/download.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "lesson/lesson_assets.h"
#include "lesson/lesson_state.h"
#include "lesson/manifest_intake.h"
#include "lesson/stored_manifest.h"

namespace veyo::app {

namespace {

// Progress is a courtesy to the page: without an application handle it is dropped silently, and
// the caller is never told.
void emit_download_progress(const CommandContext& context,
                            const asset::DownloadProgress& progress) {
    if (!context.app) return;
    try {
        context.app->emit(asset::kDownloadProgressEvent, asset::encode_download_progress(progress));
    } catch (const std::exception&) {
        // An event that cannot be delivered changes nothing for the download.
    }
}

}  // namespace

CommandResult process_lesson_manifest(const CommandContext& context,
                                      const lesson::ManifestApiResponse& response,
                                      const std::string& lesson_id) {
    if (!response.success) return Err(internal_error("Manifest API returned success=false"));

    // From here on only the verified payload is used; the response is not read again.
    auto verified = lesson::verify_signed_manifest(response.data.manifest);
    if (!verified) return Err(encode_command_error("manifest_verify_failed", verified.error()));
    lesson::ManifestPayload payload = std::move(verified).value();

    // A caller's id that is not blank replaces the manifest's own, so " L1 " stores the lesson as
    // "L1" while "  " keeps the signed id. This precedes the save so that store, cancellation,
    // event and reply all use the same id.
    const std::string_view trimmed = trim_unicode_whitespace(lesson_id);
    if (!trimmed.empty()) payload.lesson_id = std::string(trimmed);

    lesson::LessonState& state = *context.state;
    // The save comes first: when it fails, a running download and the cached payload are left as
    // they were.
    if (auto saved = lesson::save_manifest(*state.db, payload); !saved)
        return Err(encode_command_error("manifest_save_failed", saved.error()));
    // The running download works from the manifest just replaced.
    lesson::cancel_lesson_download(state, payload.lesson_id);
    lesson::evict_payload(state, payload.lesson_id);

    const std::uint64_t asset_count = lesson::collect_payload_assets(payload).size();
    asset::DownloadProgress progress;
    progress.lesson_id = payload.lesson_id;
    progress.progress = 5;
    progress.phase = "manifest";
    progress.total_assets = asset_count;
    emit_download_progress(context, progress);

    Reply reply = Reply::object();
    reply["lessonId"] = payload.lesson_id;
    reply["lessonTitle"] = payload.lesson_title;
    reply["assetCount"] = asset_count;
    reply["expiresAt"] = payload.expires_at;
    return reply;
}

void start_lesson_download(CommandContext context, std::string lesson_id, Responder responder) {
    // The lambda below moves the context away, so the runtime is held by a pointer of its own for
    // the call.
    auto runtime = context.runtime;
    if (!runtime) {
        responder.reject_text(internal_error("The asynchronous runtime is not running"));
        return;
    }
    // The transfer may take minutes: never on the runtime's workers, but on a thread the
    // exit joins once it has cancelled the download.
    const bool started = runtime->spawn_thread(
        [context = std::move(context), lesson_id = std::move(lesson_id), responder]() {
            try {
                lesson::LessonState& state = *context.state;
                lesson::LessonLease lease = lesson::begin_lesson_download(state, lesson_id);

                asset::DownloadContext download;
                download.storage_root = state.storage_root;
                download.registry = &state.asset_registry;
                // The manifest is loaded on demand, once the lease is held, so a download that had
                // to wait gets the one stored by then. This callback and the next hold references
                // to locals of this thread and must not be kept beyond the download call.
                download.load_manifest = [&state](const std::string& id) {
                    return lesson::load_manifest_payload(*state.db, id);
                };
                download.emit = [&context](const asset::DownloadProgress& progress) {
                    emit_download_progress(context, progress);
                };
                download.cancel = lease.cancel_flag();

                auto result = asset::download_lesson_assets(download, lesson_id);
                // Let go before replying, so a status check right after the reply sees the
                // lesson as it is.
                lease.release();
                if (!result) {
                    responder.reject_text(internal_error(result.error()));
                    return;
                }
                responder.resolve(asset::encode_download_assets_reply(*result));
            } catch (const std::exception&) {
                // If the exception comes after an answer, the responder drops this second one.
                responder.reject_text(internal_error("background task failed"));
            }
        });
    // The lambda took a copy of the responder, so this one can still answer when no thread was
    // started.
    if (!started) responder.reject_text(internal_error(asset::kDownloadCancelled));
}

void install_lesson_download_hooks(CommandHooks& hooks) {
    hooks.process_lesson_manifest = process_lesson_manifest;
    hooks.download_lesson_assets = start_lesson_download;
}

}  // namespace veyo::app
