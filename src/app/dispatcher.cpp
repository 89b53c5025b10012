/*
 * Answers the page's named calls from one fixed table. dispatch_invoke finds the row, has
 * decode_args turn the JSON payload into values in the row's order, and runs the body on the
 * calling thread or as a runtime task. The bodies are thin adapters: some pass the lesson state to
 * the storage and lesson functions, others go through hooks in the context and refuse when the
 * hook is not set. Since bodies fetch arguments by index and type, a row and its body have to be
 * changed together. The answer travels through a Responder, whose copies share one flag that lets
 * only the first answer through.
 */
#include "app/dispatcher.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "app/storage_commands.h"
#include "common/runtime.h"
#include "lesson/lesson_state.h"
#include "lesson/manifest.h"

namespace veyo::app {

// --- Responder ----------------------------------------------------------------------------

struct Responder::Shared {
    // Either callback may be empty; an answer for it then counts as given but goes nowhere.
    Fn resolve;
    Fn reject;
    // Atomic because copies of one responder may try to answer from different threads.
    std::atomic<bool> answered{false};
};

// Copies of a responder point to this one block, so an answer through one copy silences the
// others.
Responder::Responder(Fn resolve, Fn reject) : shared_(std::make_shared<Shared>()) {
    shared_->resolve = std::move(resolve);
    shared_->reject = std::move(reject);
}

void Responder::resolve(Reply value) const {
    // exchange sets the flag and returns its old value in one step. If a worker and a catch block
    // answer together, one sees false and goes on, the other sees true and returns.
    if (shared_->answered.exchange(true)) return;
    // The flag is already set here, so if the callback throws, a later reject from a catch block
    // is dropped.
    if (shared_->resolve) shared_->resolve(std::move(value));
}

void Responder::reject(Reply value) const {
    // The flag is the one resolve uses, so a call is either resolved or rejected, not both.
    if (shared_->answered.exchange(true)) return;
    if (shared_->reject) shared_->reject(std::move(value));
}

// Turns true just before the callback runs, so it does not tell that the callback has finished.
bool Responder::answered() const {
    return shared_->answered.load();
}

// --- CommandError -------------------------------------------------------------------------

std::string encode_command_error(std::string_view code, std::string_view message) {
    try {
        // ordered_json writes fields in the order they were added, which gives texts such as
        // {"code":"internal_error","message":"..."}.
        nlohmann::ordered_json error = nlohmann::ordered_json::object();
        error["code"] = std::string(code);
        error["message"] = std::string(message);
        // Strict UTF-8: a message that cannot be written falls back to the bare text.
        return error.dump();
    } catch (const std::exception&) {
        // The code is lost on this path: the caller receives plain text that is not a JSON object.
        return std::string(message);
    }
}

namespace {

// --- The command table --------------------------------------------------------------------

enum class ArgKind { Text, OptionalText, ManifestResponse, Entries };

struct ArgSpec {
    // A view, not a copy. The table's keys are string literals, which live as long as the program;
    // a key built at run time would need an owner.
    std::string_view key;
    ArgKind kind;
};

using ArgValue = std::variant<std::string, std::optional<std::string>, lesson::ManifestApiResponse,
                              std::vector<CatalogCacheEntryInput>>;
using Args = std::vector<ArgValue>;

using SyncBody = CommandResult (*)(const CommandContext&, Args&);
using AsyncBody = void (*)(CommandContext, Args, Responder);

// One row of the table. Rows are filled by position, so reordering these fields means reordering
// the rows too. Each row sets exactly one of the two bodies, and dispatch_invoke takes the sync
// one whenever async_body is null.
struct CommandSpec {
    std::string_view name;
    bool takes_app;
    bool takes_state;
    std::vector<ArgSpec> args;
    SyncBody sync_body;    // set for commands that run inside the dispatcher
    AsyncBody async_body;  // set for commands that run as a task on the runtime
};

// The index is not checked, so it has to lie within the row's argument list. Fetching an
// OptionalText argument this way throws std::bad_variant_access, since it is stored as an optional
// even when it holds text.
const std::string& text(Args& args, std::size_t i) {
    return std::get<std::string>(args[i]);
}

// Only for commands whose row has takes_state set: decode_args has then refused a null state
// before the body starts.
lesson::LessonState& state_of(const CommandContext& context) {
    return *context.state;
}

// Gives bare text. The exit, launch and login bodies send it as it is, while the lesson and asset
// bodies wrap it with internal_error, so the page sees two shapes of refusal.
std::string unavailable(std::string_view command) {
    return "Command " + std::string(command) + " is not available in this build";
}

// A body that throws never takes the dispatcher down; the page gets an internal error.
std::string thrown_text(std::string_view command, const char* what) {
    return internal_error("Command " + std::string(command) + " failed: " + what);
}

// A hook that is not plugged in yet refuses clearly rather than crashing.
template <class Hook>
bool plugged(const CommandContext& context, Hook CommandHooks::*hook) {
    // The hooks pointer is tested before the member is followed, so a context without hooks counts
    // as not plugged. Hook is deduced from the member, which lets one template serve hooks of
    // different signatures.
    return context.hooks && static_cast<bool>((*context.hooks).*hook);
}

CommandResult greet(const CommandContext&, Args& args) {
    return Reply("Hello, " + text(args, 0) + "! This greeting was sent by the native back end.");
}

CommandResult exit_app(const CommandContext& context, Args&) {
    if (!plugged(context, &CommandHooks::exit_app)) return Err(unavailable("exit_app"));
    return context.hooks->exit_app(context);
}

CommandResult launch_elapsed_ms(const CommandContext& context, Args&) {
    if (!plugged(context, &CommandHooks::launch_elapsed_ms)) {
        return Err(unavailable("launch_elapsed_ms"));
    }
    return context.hooks->launch_elapsed_ms(context);
}

// The page table is a template argument, so each instantiation is a plain function that fits
// SyncBody. The command's name thus settles which table is touched, and the page cannot choose it
// through an argument.
template <PageTable table>
CommandResult get_entry(const CommandContext& context, Args& args) {
    return get_page_entry(state_of(context), table, text(args, 0));
}
template <PageTable table>
CommandResult set_entry(const CommandContext& context, Args& args) {
    return set_page_entry(state_of(context), table, text(args, 0), text(args, 1));
}
template <PageTable table>
CommandResult delete_entry(const CommandContext& context, Args& args) {
    return delete_page_entry(state_of(context), table, text(args, 0));
}
template <PageTable table>
CommandResult migrate_entries(const CommandContext& context, Args& args) {
    // The entries arrive as a single argument, in the page's order and with repeated keys kept,
    // because decoding merges nothing.
    return migrate_page_entries(state_of(context), table,
                                std::get<std::vector<CatalogCacheEntryInput>>(args[0]));
}

CommandResult compact_storage(const CommandContext& context, Args&) {
    return compact_app_storage(state_of(context));
}
CommandResult clear_offline(const CommandContext& context, Args&) {
    return clear_all_offline_data(state_of(context));
}
CommandResult finalize_cleanup(const CommandContext& context, Args&) {
    return finalize_webview_storage_cleanup(state_of(context));
}
CommandResult storage_dir(const CommandContext& context, Args&) {
    return get_lesson_storage_dir(state_of(context));
}

CommandResult save_login(const CommandContext& context, Args& args) {
    if (!plugged(context, &CommandHooks::save_login_remember)) {
        return Err(unavailable("save_login_remember"));
    }
    // Both arguments are strings, so only the row's order tells them apart: email is 0 and
    // password is 1. A swap in the table would still compile.
    return context.hooks->save_login_remember(text(args, 0), text(args, 1));
}
CommandResult load_login(const CommandContext& context, Args&) {
    if (!plugged(context, &CommandHooks::load_login_remember)) {
        return Err(unavailable("load_login_remember"));
    }
    return context.hooks->load_login_remember();
}
CommandResult clear_login(const CommandContext& context, Args&) {
    if (!plugged(context, &CommandHooks::clear_login_remember)) {
        return Err(unavailable("clear_login_remember"));
    }
    return context.hooks->clear_login_remember();
}

CommandResult process_manifest(const CommandContext& context, Args& args) {
    if (!plugged(context, &CommandHooks::process_lesson_manifest)) {
        return Err(internal_error(unavailable("process_lesson_manifest")));
    }
    // The first argument was already turned into a ManifestApiResponse by read_arg, so a reply
    // that cannot be read is refused before the hook is called.
    return context.hooks->process_lesson_manifest(
        context, std::get<lesson::ManifestApiResponse>(args[0]), text(args, 1));
}

// Needs no hook: it asks the lesson code directly, and a failure there is wrapped as an
// internal_error.
CommandResult stored_manifest(const CommandContext& context, Args& args) {
    auto payload = lesson::get_stored_lesson_manifest(state_of(context), text(args, 0));
    if (!payload) return Err(internal_error(payload.error()));
    return lesson::manifest_payload_to_json(**payload);
}

CommandResult video_stream_url(const CommandContext& context, Args& args) {
    if (!plugged(context, &CommandHooks::get_offline_video_stream_url)) {
        return Err(internal_error(unavailable("get_offline_video_stream_url")));
    }
    // Slot 2 exists even when the page sends no filename, since decode_args fills an absent
    // optional with an empty value.
    return context.hooks->get_offline_video_stream_url(
        context, text(args, 0), text(args, 1), std::get<std::optional<std::string>>(args[2]));
}

CommandResult bundle_entry_url(const CommandContext& context, Args& args) {
    if (!plugged(context, &CommandHooks::get_offline_bundle_entry_url)) {
        return Err(internal_error(unavailable("get_offline_bundle_entry_url")));
    }
    return context.hooks->get_offline_bundle_entry_url(context, text(args, 0), text(args, 1));
}

// The check waits for another check of the lesson, for the store's lock (a compaction
// holds it for long) and for the disk: never on the workers or the file pool that serve
// media, but on the store's own lane.
void offline_status(CommandContext context, Args args, Responder responder) {
    // Taken out first, because context is moved into the task in the next statement.
    auto runtime = context.runtime;
    // The task owns its context, lesson id and responder, as this function's parameters may be
    // gone by the time it runs.
    runtime->spawn_store([context = std::move(context), lesson_id = std::get<std::string>(args[0]),
                          responder = std::move(responder)] {
        // Exceptions on the store lane do not reach the catch in run_async, which only covers the
        // queuing. Without this block a throwing check would leave the page without an answer.
        try {
            auto status = lesson::check_lesson_offline_status(state_of(context), lesson_id);
            if (!status) {
                responder.reject_text(internal_error(status.error()));
                return;
            }
            responder.resolve(lesson::offline_status_reply(lesson_id, *status));
        } catch (const std::exception& e) {
            responder.reject_text(thrown_text("get_lesson_offline_status", e.what()));
        }
    });
}

void download_assets(CommandContext context, Args args, Responder responder) {
    if (!plugged(context, &CommandHooks::download_lesson_assets)) {
        responder.reject_text(internal_error(unavailable("download_lesson_assets")));
        return;
    }
    // Copied before the call, because the hook is reached through context and the call moves
    // context away.
    auto hook = context.hooks->download_lesson_assets;
    hook(std::move(context), std::move(std::get<std::string>(args[0])), std::move(responder));
}

// After the hand-over nothing here answers, so the hook has to use the responder it is given, for
// failures too. The two ids are moved from separate slots, and args is not read again.
void read_asset(CommandContext context, Args args, Responder responder) {
    if (!plugged(context, &CommandHooks::read_offline_asset)) {
        responder.reject_text(internal_error(unavailable("read_offline_asset")));
        return;
    }
    auto hook = context.hooks->read_offline_asset;
    hook(std::move(context), std::move(std::get<std::string>(args[0])),
         std::move(std::get<std::string>(args[1])), std::move(responder));
}

constexpr ArgKind kText = ArgKind::Text;

const std::vector<CommandSpec>& command_table() {
    using enum PageTable;
    // Built on the first call, which C++ makes thread-safe for a local static, and not changed
    // afterwards. The columns are name, takes_app, takes_state, arguments, sync body and async
    // body. The argument order is what the bodies index by, while the page itself sends the values
    // by key and in whatever order it likes.
    static const std::vector<CommandSpec> table = {
        {"greet", false, false, {{"name", kText}}, greet, nullptr},
        {"exit_app", true, false, {}, exit_app, nullptr},
        {"launch_elapsed_ms", false, false, {}, launch_elapsed_ms, nullptr},
        {"get_app_setting", false, true, {{"key", kText}}, get_entry<AppSettings>, nullptr},
        {"set_app_setting",
         false,
         true,
         {{"key", kText}, {"value", kText}},
         set_entry<AppSettings>,
         nullptr},
        {"delete_app_setting", false, true, {{"key", kText}}, delete_entry<AppSettings>, nullptr},
        {"migrate_app_settings",
         false,
         true,
         {{"entries", ArgKind::Entries}},
         migrate_entries<AppSettings>,
         nullptr},
        {"get_catalog_cache", false, true, {{"key", kText}}, get_entry<CatalogCache>, nullptr},
        {"set_catalog_cache",
         false,
         true,
         {{"key", kText}, {"value", kText}},
         set_entry<CatalogCache>,
         nullptr},
        {"delete_catalog_cache",
         false,
         true,
         {{"key", kText}},
         delete_entry<CatalogCache>,
         nullptr},
        {"migrate_catalog_cache",
         false,
         true,
         {{"entries", ArgKind::Entries}},
         migrate_entries<CatalogCache>,
         nullptr},
        {"compact_app_storage", false, true, {}, compact_storage, nullptr},
        {"clear_all_offline_data", false, true, {}, clear_offline, nullptr},
        {"finalize_webview_storage_cleanup", false, true, {}, finalize_cleanup, nullptr},
        {"get_lesson_storage_dir", false, true, {}, storage_dir, nullptr},
        {"save_login_remember",
         false,
         false,
         {{"email", kText}, {"password", kText}},
         save_login,
         nullptr},
        {"load_login_remember", false, false, {}, load_login, nullptr},
        {"clear_login_remember", false, false, {}, clear_login, nullptr},
        {"process_lesson_manifest",
         true,
         true,
         {{"manifestResponse", ArgKind::ManifestResponse}, {"lessonId", kText}},
         process_manifest,
         nullptr},
        {"get_stored_lesson_manifest",
         false,
         true,
         {{"lessonId", kText}},
         stored_manifest,
         nullptr},
        {"get_lesson_offline_status", false, true, {{"lessonId", kText}}, nullptr, offline_status},
        {"download_lesson_assets", true, true, {{"lessonId", kText}}, nullptr, download_assets},
        {"get_offline_video_stream_url",
         false,
         true,
         {{"lessonId", kText}, {"assetId", kText}, {"filename", ArgKind::OptionalText}},
         video_stream_url,
         nullptr},
        {"get_offline_bundle_entry_url",
         false,
         true,
         {{"lessonId", kText}, {"itemId", kText}},
         bundle_entry_url,
         nullptr},
        {"read_offline_asset",
         false,
         true,
         {{"lessonId", kText}, {"assetId", kText}},
         nullptr,
         read_asset},
    };
    return table;
}

// Returns a pointer into the static table, so it stays valid in tasks that run after the
// dispatcher has returned. Names have to match exactly; an unknown one gives null.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : command_table()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// --- Argument decoding --------------------------------------------------------------------
// Refusal texts follow the bridge's own wording, so the page reads them as it always has.

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(why);
}

// How a JSON reader names a value it did not expect.
std::string unexpected(const nlohmann::json& value) {
    // Scalars are shown with their value, containers only by shape. So 5 gives integer `5`, 1.5
    // gives floating point `1.5`, and an array gives just sequence, however long it is.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        // The JSON library stores 5 as unsigned and -5 as signed; both share one wording.
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            // No quotes are added here because dump already writes a string with its quotes and
            // escapes.
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// A null where text is due gives: invalid type: null, expected a string. invalid_args later puts
// the key and command in front of it.
std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + unexpected(value) + ", expected " + std::string(expected);
}

// Nothing is converted: the number 5 is refused rather than read as the text 5.
Result<std::string> read_string(const nlohmann::json& value) {
    if (!value.is_string()) return Err(invalid_type(value, "a string"));
    return value.get<std::string>();
}

constexpr std::string_view kEntryRecord = "struct CatalogCacheEntryInput";

// Takes an entry in two shapes: {"key":"a","value":"b"} and ["a","b"] give the same result. Extra
// fields of an object are ignored, but an array must have exactly two elements.
Result<CatalogCacheEntryInput> read_entry(const nlohmann::json& value) {
    if (value.is_object()) {
        auto field = [&](const char* name) -> Result<std::string> {
            auto it = value.find(name);
            // Only an absent field is reported as missing; one that is present but null goes on to
            // read_string and is refused for its type.
            if (it == value.end()) return Err("missing field `" + std::string(name) + "`");
            return read_string(*it);
        };
        // key is read before value, so an empty object is refused for the missing key.
        auto key = field("key");
        if (!key) return std::move(key).take_error();
        auto text_value = field("value");
        if (!text_value) return std::move(text_value).take_error();
        return CatalogCacheEntryInput{std::move(*key), std::move(*text_value)};
    }
    if (value.is_array()) {
        const std::size_t n = value.size();
        // Has to come before the elements are read, because indexing a const JSON array past its
        // end is undefined.
        if (n < 2) {
            return Err("invalid length " + std::to_string(n) + ", expected " +
                       std::string(kEntryRecord) + " with 2 elements");
        }
        auto key = read_string(value[0]);
        if (!key) return std::move(key).take_error();
        auto text_value = read_string(value[1]);
        if (!text_value) return std::move(text_value).take_error();
        // Extra elements are refused only after the first two have been read. So [1,"b","c"] is
        // refused for the integer, while ["a","b","c"] gives: invalid length 3, expected 2
        // elements in sequence.
        if (n > 2) {
            return Err("invalid length " + std::to_string(n) + ", expected 2 elements in sequence");
        }
        return CatalogCacheEntryInput{std::move(*key), std::move(*text_value)};
    }
    // Reached by scalars and null; 7 gives: invalid type: integer `7`, expected struct
    // CatalogCacheEntryInput.
    return Err(invalid_type(value, kEntryRecord));
}

// Each kind yields its own alternative of ArgValue, and the bodies rely on that pairing when they
// call std::get. A new kind needs a case here and a matching alternative there.
Result<ArgValue> read_arg(const nlohmann::json& value, ArgKind kind) {
    switch (kind) {
        case ArgKind::Text: {
            auto text_value = read_string(value);
            if (!text_value) return std::move(text_value).take_error();
            return ArgValue(std::move(*text_value));
        }
        case ArgKind::OptionalText: {
            // A null is treated like an absent key and gives an empty optional. Other values that
            // are not strings are still refused.
            if (value.is_null()) return ArgValue(std::optional<std::string>());
            auto text_value = read_string(value);
            if (!text_value) return std::move(text_value).take_error();
            return ArgValue(std::optional<std::string>(std::move(*text_value)));
        }
        case ArgKind::ManifestResponse: {
            auto response = lesson::read_manifest_api_response(value);
            if (!response) return std::move(response).take_error();
            return ArgValue(std::move(*response));
        }
        case ArgKind::Entries: {
            if (!value.is_array()) return Err(invalid_type(value, "a sequence"));
            std::vector<CatalogCacheEntryInput> entries;
            entries.reserve(value.size());
            for (const auto& element : value) {
                auto entry = read_entry(element);
                // One bad entry refuses the whole list, so a migration body is not entered with
                // part of it. An empty list is accepted and gives an empty vector.
                if (!entry) return std::move(entry).take_error();
                entries.push_back(std::move(*entry));
            }
            return ArgValue(std::move(entries));
        }
    }
    // Reached only by a value outside the enumeration, as each listed kind returns within the
    // switch.
    return Err("unknown argument kind");
}

// Decodes in table order: application handle (cannot fail), state, then page arguments.
// The first failure is the call's refusal text.
Result<Args> decode_args(const CommandSpec& spec, const InvokeArgs& invoke_args,
                         const CommandContext& context) {
    // Comes ahead of the page arguments: a call with both a missing state and a bad key is refused
    // for the state.
    if (spec.takes_state && !context.state) {
        return Err("state not managed for argument `state` of command `" + std::string(spec.name) +
                   "`: the lesson state is not registered");
    }
    Args args;
    args.reserve(spec.args.size());
    for (const ArgSpec& arg : spec.args) {
        // Sits inside the loop, so a byte body matters only to commands that have arguments; for
        // those it must come before std::get, which would throw on the other alternative.
        if (std::holds_alternative<RawBytes>(invoke_args)) {
            return Err(invalid_args(arg.key, spec.name,
                                    "command " + std::string(spec.name) +
                                        " expected a value for key " + std::string(arg.key) +
                                        " but the IPC call used a bytes payload"));
        }
        const auto& object = std::get<nlohmann::json>(invoke_args);
        // Stays null when the key is absent or the payload is not an object, so a payload of null
        // or [] is reported as a missing key rather than a wrong type.
        const nlohmann::json* value = nullptr;
        if (object.is_object()) {
            auto it = object.find(std::string(arg.key));
            if (it != object.end()) value = &*it;
        }
        if (value == nullptr) {
            // The empty value keeps the result as long as the row's argument list, which the
            // index-based access in the bodies needs.
            if (arg.kind == ArgKind::OptionalText) {
                args.emplace_back(std::optional<std::string>());
                continue;
            }
            return Err(invalid_args(arg.key, spec.name,
                                    "command " + std::string(spec.name) + " missing required key " +
                                        std::string(arg.key)));
        }
        auto decoded = read_arg(*value, arg.kind);
        // read_arg knows neither key nor command, so both are added here. The result reads:
        // invalid args `key` for command `get_app_setting`: invalid type: null, expected a string.
        if (!decoded) return Err(invalid_args(arg.key, spec.name, decoded.error()));
        args.push_back(std::move(*decoded));
    }
    return args;
}

// Runs inside the spawned task, so an async command's arguments are decoded there too and a bad
// one is refused from the task, not from dispatch_invoke.
void run_async(const CommandSpec& spec, const InvokeArgs& invoke_args,
               const CommandContext& context, Responder& responder) {
    try {
        auto args = decode_args(spec, invoke_args, context);
        if (!args) {
            responder.reject_text(args.error());
            return;
        }
        // The body receives a copy of the responder, leaving this one for the catch block. If the
        // body has answered before it throws, the second answer is dropped by the shared flag.
        spec.async_body(context, std::move(*args), responder);
    } catch (const std::exception& e) {
        responder.reject_text(thrown_text(spec.name, e.what()));
    }
}

}  // namespace

bool is_known_command(std::string_view command) {
    return find_command(command) != nullptr;
}

// The result tells only whether the name is known. A refused or failed call still returns true,
// because it has been answered; on false the responder is unused and the caller must answer.
bool dispatch_invoke(std::string_view command, InvokeArgs args, const CommandContext& context,
                     Responder responder) {
    const CommandSpec* spec = find_command(command);
    if (spec == nullptr) return false;

    if (spec->async_body != nullptr) {
        if (!context.runtime) {
            responder.reject_text(internal_error("The asynchronous runtime is not running"));
            return true;
        }
        // spec may be captured as a bare pointer because the table is static. The payload is moved
        // in, while context and responder are copied, so the task does not depend on the caller's
        // objects.
        context.runtime->spawn([spec, args = std::move(args), context, responder]() mutable {
            run_async(*spec, args, context, responder);
        });
        return true;
    }

    // A sync body runs on the caller's thread and the responder is answered before this function
    // returns, so the caller waits for as long as the body takes.
    try {
        auto decoded = decode_args(*spec, args, context);
        if (!decoded) {
            responder.reject_text(decoded.error());
            return true;
        }
        auto result = spec->sync_body(context, *decoded);
        if (result) {
            responder.resolve(std::move(*result));
        } else {
            responder.reject_text(result.error());
        }
    } catch (const std::exception& e) {
        // Covers the decoding as well as the body, so a standard exception from either one reaches
        // the page as an internal_error text.
        responder.reject_text(thrown_text(spec->name, e.what()));
    }
    return true;
}

bool dispatch_invoke_json(std::string_view command, std::string_view args_json,
                          const CommandContext& context, Responder responder) {
    // Tested ahead of the parse, so that an unknown name returns false even when its argument text
    // is malformed.
    if (!is_known_command(command)) return false;
    nlohmann::json args;
    try {
        args = nlohmann::json::parse(args_json);
    } catch (const nlohmann::json::exception& e) {
        // The reader's message goes out as bare text, without the code and message fields. Empty
        // text ends here as well, even for a command that takes no arguments.
        responder.reject_text(e.what());
        return true;
    }
    return dispatch_invoke(command, InvokeArgs(std::move(args)), context, std::move(responder));
}

}  // namespace veyo::app
