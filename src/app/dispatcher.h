#pragma once

// The page's named commands: the shell hands every call addressed to the application
// (and allowed by the permissions) to dispatch_invoke, which finds the command, decodes
// its camel-case arguments, runs its body at once or as a task on the runtime, and
// answers the responder. No GTK here: the shell implements AppHandle and marshals the
// responder's answers back to its main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace veyo {
class Runtime;
}
namespace veyo::lesson {
struct LessonState;
struct ManifestApiResponse;
}  // namespace veyo::lesson

namespace veyo::app {

// Replies keep their key order exactly as written.
using Reply = nlohmann::ordered_json;

// The arguments of a call arrived as a raw byte body instead of a JSON object.
struct RawBytes {
    std::string bytes;
};
using InvokeArgs = std::variant<nlohmann::json, RawBytes>;

// Answers one call exactly once; later answers are dropped. Copyable, and callable from
// any thread: the shell's functions must marshal to its main thread themselves.
class Responder {
  public:
    using Fn = std::function<void(Reply)>;
    Responder(Fn resolve, Fn reject);

    void resolve(Reply value) const;
    // The page receives the value as it is: usually a string (a refusal text).
    void reject(Reply value) const;
    void reject_text(std::string text) const { reject(Reply(std::move(text))); }
    bool answered() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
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
    // The instant recorded first thing at start-up, if any.
    virtual std::optional<std::chrono::system_clock::time_point> launch_instant() const = 0;
};

struct CommandHooks;

// Everything a command may be given besides the page's arguments. `state` stays null
// until the set-up hook has built it; commands that need it are refused meanwhile.
struct CommandContext {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<lesson::LessonState> state;
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<const CommandHooks> hooks;
};

// A body's outcome: the reply, or the refusal text exactly as the page must receive it
// (a CommandError JSON text built with encode_command_error, or a bare text for the
// remembered-login commands).
using CommandResult = Result<Reply>;

// Bodies that live with other modules are plugged in here. A hook left empty makes its
// command refuse with a clear internal error. Sync hooks run on the thread that
// delivered the call; async hooks are called on a runtime worker with the call's
// responder and must answer it exactly once (a long transfer belongs on a thread of its
// own, not on the worker). `context.state` is never null when a hook that takes the state
// runs.
struct CommandHooks {
    std::function<CommandResult(const CommandContext&)> exit_app;
    std::function<CommandResult(const CommandContext&)> launch_elapsed_ms;
    std::function<CommandResult(const std::string& email, const std::string& password)>
        save_login_remember;
    std::function<CommandResult()> load_login_remember;
    std::function<CommandResult()> clear_login_remember;
    std::function<CommandResult(const CommandContext&, const lesson::ManifestApiResponse& response,
                                const std::string& lesson_id)>
        process_lesson_manifest;
    std::function<void(CommandContext, std::string lesson_id, Responder)> download_lesson_assets;
    std::function<CommandResult(const CommandContext&, const std::string& lesson_id,
                                const std::string& asset_id,
                                const std::optional<std::string>& filename)>
        get_offline_video_stream_url;
    std::function<CommandResult(const CommandContext&, const std::string& lesson_id,
                                const std::string& item_id)>
        get_offline_bundle_entry_url;
    std::function<void(CommandContext, std::string lesson_id, std::string asset_id, Responder)>
        read_offline_asset;
};

// Handles a call whose name is in the command table (true), answering the responder at
// once or from the command's task. A name not in the table is left to the shell (false,
// responder untouched), which refuses it with "Command {} not found".
bool dispatch_invoke(std::string_view command, InvokeArgs args, const CommandContext& context,
                     Responder responder);

// The same for arguments that arrive as JSON text from the bridge. Text the JSON reader
// refuses is answered with the reader's own error, never taken for no arguments at all.
bool dispatch_invoke_json(std::string_view command, std::string_view args_json,
                          const CommandContext& context, Responder responder);

// True when the name is one of the table's commands.
bool is_known_command(std::string_view command);

// The CommandError text: {"code":...,"message":...}, compact, code first.
std::string encode_command_error(std::string_view code, std::string_view message);
inline std::string internal_error(std::string_view message) {
    return encode_command_error("internal_error", message);
}

// One entry of a bulk settings or catalogue-cache migration.
struct CatalogCacheEntryInput {
    std::string key;
    std::string value;
};

}  // namespace veyo::app
