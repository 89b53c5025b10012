#pragma once

#include "app/dispatcher.h"
#include "app/remembered_login.h"

namespace veyo::app {

// Plugs the bodies of save_login_remember, load_login_remember and clear_login_remember
// into the command table. Replies: true or false; the pair object or null; null. A
// failure is the bare error text.
void install_remembered_login_commands(CommandHooks& hooks, RememberedLoginEnv env);

}  // namespace veyo::app
