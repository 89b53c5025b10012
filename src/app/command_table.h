#pragma once

// The page's named commands: the shell hands every call addressed to the application
// (and allowed by the permissions) to dispatch_invoke, which finds the command in the
// table, decodes its arguments, runs its body at once or as a task on the runtime, and
// answers the responder. Each *_commands.cpp registers its own commands. No GTK here:
// the shell implements AppHandle and marshals the responder's answers back to its main
// thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/command_args.h"
#include "app/command_reply.h"

namespace veyo {
class Runtime;
}
namespace veyo::lesson {
struct LessonState;
}

namespace veyo::app {

struct RememberedLoginEnv;
class CommandTable;

// Calls that read or write the page's sealed settings, in the order they came. While the
// data protection key is still being looked up (which may take seconds with a slow
// keyring) they wait for it one after another on the runtime's store lane, so the thread
// that delivered them (the window's) never waits; once the key is known and none waits,
// they run at once again.
class KeyOrder : public std::enable_shared_from_this<KeyOrder> {
  public:
    // `call` answers its own responder; `runtime` runs it when it has to wait.
    void run(bool key_known, Runtime& runtime, std::function<void()> call);

  private:
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
    bool draining_ = false;
};

// What the command bodies need of the running application. The shell implements it.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    // Sends a named event with a JSON payload to every web view. Any thread; events
    // reach the page in the order they were emitted.
    virtual void emit(std::string_view event, const Reply& payload) = 0;
    // Hides the window "main"; any thread.
    virtual void hide_main_window() = 0;
    // Asks the application to exit with the code; false when the request cannot be
    // delivered (the caller then ends the process itself).
    virtual bool request_exit(int code) = 0;
};

// Everything a command may be given besides the page's arguments. `state` stays null
// until the set-up hook has built it; commands that need it are refused meanwhile.
struct CommandContext {
    std::shared_ptr<const CommandTable> commands;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<lesson::LessonState> state;
    std::shared_ptr<const RememberedLoginEnv> login;
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<KeyOrder> key_order = std::make_shared<KeyOrder>();
};

// A sync body runs on the thread that delivered the call; `context.state` (or `.login`)
// is set when the command takes it.
using SyncBody = CommandResult (*)(const CommandContext& context, const Args& args);
// An async body runs on a runtime worker and answers the responder exactly once (a long
// transfer belongs on a thread of its own, not on the worker).
using AsyncBody = void (*)(CommandContext context, Args args, Responder responder);

struct Command {
    std::string_view name;
    bool takes_state = false;  // the lesson state
    bool takes_login = false;  // the remembered login's store
    bool sealed = false;       // uses the sealed settings: runs in the key's order (KeyOrder)
    std::vector<ArgSpec> args = {};
    SyncBody run = nullptr;     // set for commands that run inside the dispatcher
    AsyncBody spawn = nullptr;  // set for commands that run as a task on the runtime
};

class CommandTable {
  public:
    // A name is added once.
    void add(Command command);
    const Command* find(std::string_view name) const;

  private:
    std::vector<Command> commands_;
};

// Every command of the program.
std::shared_ptr<const CommandTable> app_command_table();

// Handles a call whose name is in the context's table (true), answering the responder at
// once or from the command's task. A name not in the table is left to the shell (false,
// responder untouched), which refuses it with "Command {} not found".
bool dispatch_invoke(std::string_view command, InvokeArgs args, const CommandContext& context,
                     Responder responder);

// The same for arguments that arrive as JSON text from the bridge. Text the JSON reader
// refuses is answered with the reader's own error, never taken for no arguments at all.
bool dispatch_invoke_json(std::string_view command, std::string_view args_json,
                          const CommandContext& context, Responder responder);

}  // namespace veyo::app
