#pragma once

#include "app/command_table.h"

namespace veyo::app {

// greet, exit_app and launch_elapsed_ms.
void register_lifecycle_commands(CommandTable& table);

}  // namespace veyo::app
