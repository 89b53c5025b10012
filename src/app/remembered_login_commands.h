#pragma once

#include "app/command_table.h"
#include "app/remembered_login.h"

namespace veyo::app {

// save_login_remember, load_login_remember and clear_login_remember over the context's
// login store. Replies: true or false; the pair object or null; null. A failure is the
// bare error text.
void register_remembered_login_commands(CommandTable& table);

}  // namespace veyo::app
