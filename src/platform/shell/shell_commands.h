#pragma once

// The shell's own page commands (event, window, http, opener): their arguments decoded
// and checked in plain C++. The backend only carries out what a decoded call asks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "platform/shell/http_fetch.h"

namespace veyo::shell {

struct ListenCall {
    std::string event;
    std::string target;  // empty: events from any source
    std::uint64_t handler = 0;
};
// Unlistening something unknown (or with unreadable arguments) is a no-op that succeeds.
struct UnlistenCall {
    std::optional<std::string> event;
    std::uint64_t event_id = 0;
};
struct EmitCall {
    std::string event;
    std::string payload_json;  // "null" when there is none
};
struct WindowCall {
    std::string op;  // one of the offered window operations
    bool value = false;
};
struct FetchCall {
    FetchRequest request;
};
struct OpenUrlCall {
    std::string url;
};
using ShellCall =
    std::variant<ListenCall, UnlistenCall, EmitCall, WindowCall, FetchCall, OpenUrlCall>;

// None when the shell does not offer `command` (the caller answers "Command {} not
// found"); otherwise the call, or its refusal text.
std::optional<Result<ShellCall>> decode_shell_command(std::string_view command,
                                                      std::string_view args_json);

}  // namespace veyo::shell
