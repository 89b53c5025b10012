#pragma once

// The two folders the lesson state is built over, resolved for this application: the
// application data folder named by the built-in application identifier, and the user's
// Documents folder.

#include "lesson/lesson_state.h"
#include "platform/known_folders.h"

namespace veyo::app {

lesson::StateFolders resolve_state_folders(const platform::EnvLookup& env);

}  // namespace veyo::app
