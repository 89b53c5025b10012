#include "app/backend_exit.h"

#include "common/runtime.h"
#include "lesson/lesson_state.h"
#include "video_server/loopback_server.h"

namespace veyo::app {

void shut_down_backend(Runtime& runtime, lesson::LessonState* state,
                       video_server::LoopbackServer* server) {
    if (server) server->stop();
    // A transfer stops at its next step, so joining its thread below takes moments, not
    // the rest of the download.
    if (state) lesson::close_lesson_downloads(*state);
    runtime.stop();
}

}  // namespace veyo::app
