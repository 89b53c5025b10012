// Entry point of the desktop program: wires the back end to the shell.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/lifecycle.h"
#include "platform/shell/config.h"
#include "platform/shell/shell.h"
#include "veyo/build_config.h"

namespace {

using veyo::Err;
using veyo::Ok;
using veyo::Result;

void raise_open_files_limit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// $XDG_DATA_HOME/<application identifier>, or ~/.local/share/<identifier>.
std::string app_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else if (home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return "";
    }
    return (base / veyo::build_config::kAppIdentifier).string();
}

std::string documents_dir() {
    const char* home = std::getenv("HOME");
    return home ? (std::filesystem::path(home) / "Documents").string() : "";
}

veyo::app::ExitPort exit_port() {
    return veyo::app::ExitPort{[](const std::string& event, const std::string& payload) {
                                   veyo::shell::emit_event(event, payload);
                               },
                               [] { veyo::shell::hide_main_window(); },
                               [](int code) { veyo::shell::exit_loop(code); }};
}

// The commands whose bodies live with start-up and exit.
bool lifecycle_command(const std::string& name, const std::string&, veyo::shell::Responder r) {
    if (name == "exit_app") {
        veyo::app::exit_app(exit_port());
        r.resolve("null");
        return true;
    }
    if (name == "launch_elapsed_ms") {
        r.resolve(std::to_string(veyo::app::launch_elapsed_ms()));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    veyo::app::record_launch_instant();
    raise_open_files_limit();

    veyo::shell::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    const std::string app_dir = app_data_dir();
    options.data_dir = app_dir;
    const char* tmp = std::getenv("TMPDIR");
    options.asset_roots = {app_dir, documents_dir(), tmp && *tmp ? tmp : "/tmp"};

    veyo::shell::ShellHooks hooks;
    hooks.setup = [&]() -> Result<void> {
        return veyo::app::setup_app(veyo::app::SetupSteps{
            [&]() -> Result<void> {
                if (app_dir.empty()) return Err("App data dir error: no home folder");
                std::error_code ec;
                std::filesystem::create_directories(app_dir, ec);
                if (ec) return Err("App data dir error: " + ec.message());
                chmod(app_dir.c_str(), 0700);
                // Each start begins with clean web storage.
                veyo::app::remove_webview_storage(app_dir);
                return Ok();
            },
            []() -> Result<std::uint16_t> { return std::uint16_t{0}; },
            [](std::uint16_t) {},
            [] {},
            [] {
                veyo::shell::watch_exit_signals(
                    [](const char* origin) { veyo::app::request_exit(exit_port(), origin); });
            },
        });
    };
    hooks.exit_requested = [] { return veyo::app::on_shell_exit_request(exit_port()); };
    hooks.final_exit = [app_dir] { veyo::app::remove_webview_storage(app_dir); };
    hooks.command = lifecycle_command;

    std::shared_ptr<const veyo::shell::AppContext> context;
    veyo::app::run_on_context_thread([&] {
        auto built = veyo::shell::build_app_context();
        if (!built) throw std::runtime_error(built.error());
        context = std::make_shared<const veyo::shell::AppContext>(std::move(*built));
    });

    return veyo::shell::run(argc, argv, options, std::move(context), std::move(hooks));
}
