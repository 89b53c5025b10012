/*
 * Registers three small commands that answer at once: a greeting, the page's exit and the time
 * since launch. The exit reuses the sequence in lifecycle.h, reaching the shell through a port
 * built from the call's application handle.
 */
#include "app/lifecycle_commands.h"

#include <memory>

#include "app/lifecycle.h"

namespace veyo::app {
namespace {

// The page's own exit reaches the shell through the application handle; it sends no
// event.
ExitPort exit_port(const std::shared_ptr<AppHandle>& app) {
    // With an empty port, exit_app still sets the flag and its watchdog ends the process after 1.5
    // s.
    if (!app) return {};
    // The lambdas copy the shared pointer, so the handle lives as long as the port.
    return ExitPort{
        {}, [app] { app->hide_main_window(); }, [app](int code) { app->request_exit(code); }};
}

}  // namespace

void register_lifecycle_commands(CommandTable& table) {
    table.add({.name = "greet",
               .args = {{"name"}},
               .run = [](const CommandContext&, const Args& args) -> CommandResult {
                   return Reply("Hello, " + text_arg(args, 0) +
                                "! This greeting was sent by the native back end.");
               }});
    table.add({.name = "exit_app",
               .run = [](const CommandContext& context, const Args&) -> CommandResult {
                   exit_app(exit_port(context.app));
                   return Reply(nullptr);
               }});
    table.add({.name = "launch_elapsed_ms",
               .run = [](const CommandContext&, const Args&) -> CommandResult {
                   return Reply(launch_elapsed_ms());
               }});
}

}  // namespace veyo::app
