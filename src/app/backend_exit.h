#pragma once

// The back end's part of the exit, once the window's loop has ended and before the lesson
// state and the loopback server are let go.

namespace veyo {
class Runtime;
}
namespace veyo::lesson {
struct LessonState;
}
namespace veyo::video_server {
class LoopbackServer;
}

namespace veyo::app {

// Stops the loopback server accepting, cancels every download (and any that would begin
// later), then stops the runtime: connections still waiting on a peer are dropped, the
// custom-scheme requests, status checks and file tasks under way or queued finish, and
// every thread (the downloads' included) is joined. Afterwards nothing the runtime ran is
// still running, so the state and the server may go in any order. Either may be null (a
// set-up that failed before making it).
void shut_down_backend(Runtime& runtime, lesson::LessonState* state,
                       video_server::LoopbackServer* server);

}  // namespace veyo::app
