// A message the page posts to the shell, taken the way the shell takes it: decoded and its
// secret checked, the command checked against the built-in permissions, then handed to the
// dispatcher, which decodes the command's arguments and runs its body. The page's own
// commands run for real over a real store in a throw-away folder (the remembered login
// over an in-memory credential store); the window's (exit_app and its neighbours) are
// stand-ins.
//
// What must hold: only a message with the right secret is taken, and the same message
// with another secret is not; the arguments handed on are JSON; every call the dispatcher
// takes is answered exactly once before it returns (no runtime: asynchronous commands are
// refused at once); every answer can be written as JSON for the page.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/command_table.h"
#include "app/lesson_download_commands.h"
#include "app/offline_commands.h"
#include "app/remembered_login_commands.h"
#include "app/storage_commands.h"
#include "check.h"
#include "lesson/lesson_state.h"
#include "lesson/manifest.h"
#include "platform/credential_store.h"
#include "platform/data_protection.h"
#include "platform/shell/bridge.h"
#include "platform/shell/permissions.h"

namespace {

constexpr std::string_view kSecret =
    "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7";
constexpr std::string_view kOtherSecret =
    "0ther5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e";

struct NoWindow : veyo::app::AppHandle {
    void emit(std::string_view, const veyo::app::Reply& payload) override { (void)payload.dump(); }
    void hide_main_window() override {}
    bool request_exit(int) override { return true; }
};

// The program's table, but the window's commands answer without touching a window or
// ending the process.
std::shared_ptr<const veyo::app::CommandTable> fuzz_command_table() {
    using veyo::app::Args;
    using veyo::app::CommandContext;
    using veyo::app::CommandResult;
    using veyo::app::Reply;
    auto table = std::make_shared<veyo::app::CommandTable>();
    table->add({.name = "greet",
                .args = {{"name"}},
                .run = [](const CommandContext&, const Args& args) -> CommandResult {
                    return Reply(veyo::app::text_arg(args, 0));
                }});
    table->add({.name = "exit_app", .run = [](const CommandContext&, const Args&) -> CommandResult {
                    return Reply(nullptr);
                }});
    table->add(
        {.name = "launch_elapsed_ms",
         .run = [](const CommandContext&, const Args&) -> CommandResult { return Reply(1); }});
    veyo::app::register_storage_commands(*table);
    veyo::app::register_remembered_login_commands(*table);
    veyo::app::register_lesson_download_commands(*table);
    veyo::app::register_offline_commands(*table);
    return table;
}

struct World {
    std::filesystem::path folder;
    veyo::shell::PermissionTable permissions;
    veyo::app::CommandContext context;
};

World& world() {
    static World* instance = [] {
        auto* w = new World;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "veyo-fuzz-XXXXXX");
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        w->folder = pattern;
        auto table = veyo::shell::built_in_permission_table();
        FUZZ_CHECK(table.ok());
        w->permissions = std::move(*table);
        auto state = veyo::lesson::init_lesson_state({w->folder / "data", w->folder / "Documents"},
                                                     veyo::platform::make_memory_protector());
        FUZZ_CHECK(state.ok());
        w->context.state = *state;
        w->context.app = std::make_shared<NoWindow>();
        w->context.commands = fuzz_command_table();
        auto login = std::make_shared<veyo::app::RememberedLoginEnv>();
        login->store = std::make_shared<veyo::platform::MemoryCredentialStore>();
        login->service = "vn.fuzz.app/login";
        login->sleep = [](std::chrono::milliseconds) {};
        w->context.login = std::move(login);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(world().folder, ignored);
        });
        return w;
    }();
    return *instance;
}

bool writable(const veyo::app::Reply& value) {
    try {
        (void)value.dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(!veyo::shell::decode_bridge_message(text, "").ok());
    auto call = veyo::shell::decode_bridge_message(text, kSecret);
    if (!call) return 0;
    FUZZ_CHECK(!call->command.empty());
    FUZZ_CHECK(!veyo::shell::decode_bridge_message(text, kOtherSecret).ok());
    FUZZ_CHECK(!nlohmann::json::parse(call->args_json, nullptr, false).is_discarded());

    World& w = world();
    const veyo::shell::Caller caller{"main", "main", true};
    if (!veyo::shell::check_command(w.permissions, call->command, caller)) return 0;
    if (call->command.starts_with("plugin:")) return 0;

    int answers = 0;
    veyo::app::Responder responder(
        [&answers](veyo::app::Reply value) {
            ++answers;
            FUZZ_CHECK(writable(value));
        },
        [&answers](veyo::app::Reply value) {
            ++answers;
            FUZZ_CHECK(writable(value));
        });
    const bool handled =
        veyo::app::dispatch_invoke_json(call->command, call->args_json, w.context, responder);
    // The same names as the program's own table.
    FUZZ_CHECK(handled == (veyo::app::app_command_table()->find(call->command) != nullptr));
    FUZZ_CHECK(answers == (handled ? 1 : 0));
    return 0;
}
