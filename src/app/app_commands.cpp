// The program's command table: each module's commands, registered by the module itself.
#include "app/command_table.h"
#include "app/lesson_download_commands.h"
#include "app/lifecycle_commands.h"
#include "app/offline_commands.h"
#include "app/remembered_login_commands.h"
#include "app/storage_commands.h"

namespace veyo::app {

std::shared_ptr<const CommandTable> app_command_table() {
    auto table = std::make_shared<CommandTable>();
    register_lifecycle_commands(*table);
    register_storage_commands(*table);
    register_remembered_login_commands(*table);
    register_lesson_download_commands(*table);
    register_offline_commands(*table);
    return table;
}

}  // namespace veyo::app
