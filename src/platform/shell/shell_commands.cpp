/*
 * Turns a page command's name and its JSON argument text into one typed call without carrying
 * anything out. The command name picks a branch, and the branch checks the types of the arguments
 * it reads. The outcome is a call, a refusal text, or nothing when the name is not offered.
 * Nothing is kept between calls.
 */
#include "platform/shell/shell_commands.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "platform/shell/config.h"

namespace veyo::shell {
namespace {

using nlohmann::json;

// The size in the type must follow the list. A fourteenth name without raising it fails to
// compile, while a removed one leaves an empty entry that would match "plugin:window|" with
// nothing after the bar.
constexpr std::array<std::string_view, 13> kWindowOps{
    "is_fullscreen",   "set_fullscreen", "is_visible", "show",         "set_focus",
    "set_minimizable", "minimize",       "destroy",    "is_maximized", "maximize",
    "unmaximize",      "center",         "close"};

// The key must be tested first, because reading a missing key through a const json is undefined.
bool is_text(const json& args, const char* key) {
    return args.contains(key) && args[key].is_string();
}

// The parser stores 7 as unsigned, but not -1 or 7.0, so those two fail here.
bool is_unsigned(const json& args, const char* key) {
    return args.contains(key) && args[key].is_number_unsigned();
}

}  // namespace

std::optional<Result<ShellCall>> decode_shell_command(std::string_view command,
                                                      std::string_view args_json) {
    // With exceptions switched off, malformed text yields a value that is no object, so it is
    // treated like empty arguments.
    json args = json::parse(args_json, nullptr, false);
    if (!args.is_object()) args = json::object();

    if (command == "plugin:event|listen") {
        if (!is_text(args, "event") || !is_unsigned(args, "handler"))
            return Result<ShellCall>(
                Err("invalid args for command listen: needs `event` and `handler`"));
        return Result<ShellCall>(
            ListenCall{args["event"].get<std::string>(),
                       is_text(args, "target") ? args["target"].get<std::string>() : std::string(),
                       args["handler"].get<std::uint64_t>()});
    }
    if (command == "plugin:event|unlisten") {
        UnlistenCall call;
        // Both fields are filled together or not at all, so an event without a usable eventId
        // leaves the call empty.
        if (is_text(args, "event") && is_unsigned(args, "eventId")) {
            call.event = args["event"].get<std::string>();
            call.event_id = args["eventId"].get<std::uint64_t>();
        }
        return Result<ShellCall>(std::move(call));
    }
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
        if (!is_text(args, "event"))
            return Result<ShellCall>(Err("invalid args for command emit: needs `event`"));
        return Result<ShellCall>(
            EmitCall{args["event"].get<std::string>(),
                     args.contains("payload") ? args["payload"].dump() : std::string("null")});
    }
    if (command.starts_with("plugin:window|")) {
        // 14 is the length of "plugin:window|".
        const std::string_view op = command.substr(14);
        if (std::find(kWindowOps.begin(), kWindowOps.end(), op) == kWindowOps.end())
            return std::nullopt;
        // The one window is "main"; a label that is no text names no window either.
        if (args.contains("label") && (!args["label"].is_string() || args["label"] != kMainWindow))
            return Result<ShellCall>(Err("window not found"));
        // A missing or non-boolean value counts as false.
        const bool value =
            args.contains("value") && args["value"].is_boolean() && args["value"].get<bool>();
        return Result<ShellCall>(WindowCall{std::string(op), value});
    }
    if (command == "plugin:http|fetch") {
        // This parser gets the raw text, so the fallback to an empty object above does not apply
        // to it.
        auto request = parse_fetch_args(std::string(args_json));
        if (!request) return Result<ShellCall>(std::move(request).take_error());
        return Result<ShellCall>(FetchCall{std::move(*request)});
    }
    if (command == "plugin:opener|open_url") {
        return Result<ShellCall>(
            OpenUrlCall{is_text(args, "url") ? args["url"].get<std::string>() : std::string()});
    }
    return std::nullopt;
}

}  // namespace veyo::shell
