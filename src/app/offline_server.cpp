/*
 * Connects the lesson state to the offline commands and to the loopback server. offline_access
 * gives a view that borrows the state, and shared_offline_serve_state packs such a view together
 * with a share of the state. start_video_server hands that pack to the server's request callback,
 * so the state lives as long as the callback does.
 */
#include "app/offline_server.h"

#include <string>
#include <utility>

#include "lesson/stored_manifest.h"

namespace veyo::app {

using namespace lesson;

OfflineAccess offline_access(LessonState& state) {
    LessonState* s = &state;
    return OfflineAccess{
        state.stream_tokens,
        state.asset_registry,
        state.storage_root,
        [s](const std::string& lesson_id) { return load_manifest_payload(*s->db, lesson_id); },
        [s](const std::string& lesson_id) { return get_manifest_payload(*s, lesson_id); },
        state.video_port,
    };
}

std::shared_ptr<const video_server::OfflineServeState> shared_offline_serve_state(
    std::shared_ptr<LessonState> state) {
    // Members are destroyed in reverse order, so serve goes before the state it refers to.
    struct Held {
        std::shared_ptr<LessonState> state;
        video_server::OfflineServeState serve;
    };
    // Taken before state is moved from; the move passes on only the pointer, so the reference
    // stays valid.
    LessonState& s = *state;
    auto held = std::make_shared<const Held>(
        Held{std::move(state), offline_serve_state(offline_access(s))});
    // This shared_ptr points at serve but shares ownership of the whole Held, and so of the state.
    return std::shared_ptr<const video_server::OfflineServeState>(held, &held->serve);
}

Result<std::unique_ptr<video_server::LoopbackServer>> start_video_server(
    std::shared_ptr<LessonState> state, asio::io_context& io, asio::thread_pool& blocking) {
    auto serve = shared_offline_serve_state(std::move(state));
    return video_server::LoopbackServer::start(
        io, blocking, [serve = std::move(serve)](const video_server::OfflineRequest& r) {
            return video_server::serve_offline_request(*serve, r);
        });
}

}  // namespace veyo::app
