#pragma once

// The offline content server over the shared lesson state: what the set-up hook starts
// and what the offline commands are given.

#include <memory>

#include "app/offline_urls.h"
#include "common/result.h"
#include "lesson/lesson_state.h"
#include "video_server/loopback_server.h"

namespace veyo::app {

// The commands' view of the state; it refers into `state`, which must outlive it.
OfflineAccess offline_access(lesson::LessonState& state);

// The request handler's view of the state, holding the state itself: a request still
// being served when everything else has let go of the state keeps it alive.
std::shared_ptr<const video_server::OfflineServeState> shared_offline_serve_state(
    std::shared_ptr<lesson::LessonState> state);

// Binds 127.0.0.1 at a port the system picks and serves the state's files until the
// returned server is stopped or dropped. The server keeps its own reference to the state.
// The caller records port() in state.video_port. Fails with "Video server bind failed: {}"
// or "Video server local_addr failed: {}".
Result<std::unique_ptr<video_server::LoopbackServer>> start_video_server(
    std::shared_ptr<lesson::LessonState> state, asio::io_context& io, asio::thread_pool& blocking);

}  // namespace veyo::app
