/*
 * Adapts three login operations to the page's command table: a body calls the operation and turns
 * its Result into a reply or an error. The bodies dereference context.login, which must therefore
 * be set when they run. Arguments are read by position, so the order in .args has to match the
 * text_arg indexes.
 */
#include "app/remembered_login_commands.h"

namespace veyo::app {

void register_remembered_login_commands(CommandTable& table) {
    table.add({.name = "save_login_remember",
               .takes_login = true,
               .args = {{"email"}, {"password"}},
               .run = [](const CommandContext& context, const Args& args) -> CommandResult {
                   auto saved =
                       save_login_remember(*context.login, text_arg(args, 0), text_arg(args, 1));
                   if (!saved.ok()) return std::move(saved).take_error();
                   return Reply(saved.value());
               }});
    table.add({.name = "load_login_remember",
               .takes_login = true,
               .run = [](const CommandContext& context, const Args&) -> CommandResult {
                   auto loaded = load_login_remember(*context.login);
                   if (!loaded.ok()) return std::move(loaded).take_error();
                   // No remembered pair is a normal outcome and replies null; the test also has to
                   // come before the two dereferences below.
                   if (!loaded.value()) return Reply(nullptr);
                   Reply pair = Reply::object();
                   pair["email"] = loaded.value()->email;
                   pair["password"] = loaded.value()->password;
                   return pair;
               }});
    table.add({.name = "clear_login_remember",
               .takes_login = true,
               .run = [](const CommandContext& context, const Args&) -> CommandResult {
                   auto cleared = clear_login_remember(*context.login);
                   if (!cleared.ok()) return std::move(cleared).take_error();
                   return Reply(nullptr);
               }});
}

}  // namespace veyo::app
