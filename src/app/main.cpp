// Entry point of the desktop program: wires the back end to the shell.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app_folders.h"
#include "app/backend_exit.h"
#include "app/dispatcher.h"
#include "app/lesson_download_commands.h"
#include "app/lifecycle.h"
#include "app/offline_commands.h"
#include "app/offline_scheme.h"
#include "app/offline_server.h"
#include "app/offline_urls.h"
#include "app/remembered_login.h"
#include "app/remembered_login_commands.h"
#include "common/runtime.h"
#include "lesson/lesson_state.h"
#include "lesson/storage.h"
#include "platform/credential_key_home.h"
#include "platform/credential_store.h"
#include "platform/data_protection.h"
#include "platform/known_folders.h"
#include "platform/shell/config.h"
#include "platform/shell/shell.h"
#include "veyo/build_config.h"
#include "video_server/handler.h"

namespace {

using veyo::Err;
using veyo::Ok;
using veyo::Result;
namespace app = veyo::app;
namespace shell = veyo::shell;

void raise_open_files_limit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

app::ExitPort exit_port() {
    return app::ExitPort{[](const std::string& event, const std::string& payload) {
                             shell::emit_event(event, payload);
                         },
                         [] { shell::hide_main_window(); },
                         [](int code) { shell::exit_loop(code); }};
}

// The shell as the command bodies see it.
class ShellAppHandle : public app::AppHandle {
  public:
    void emit(std::string_view event, const app::Reply& payload) override {
        shell::emit_event(std::string(event), payload.dump());
    }
    void hide_main_window() override { shell::hide_main_window(); }
    bool request_exit(int code) override {
        shell::exit_loop(code);
        return true;
    }
    std::optional<std::chrono::system_clock::time_point> launch_instant() const override {
        return std::nullopt;  // launch_elapsed_ms answers from the monotonic clock instead
    }
};

app::Responder to_app_responder(shell::Responder r) {
    return app::Responder([r](app::Reply value) { r.resolve(value.dump()); },
                          [r](app::Reply value) {
                              r.reject(value.is_string() ? value.get<std::string>() : value.dump());
                          });
}

// Answers one request of the custom scheme from the blocking pool, exactly once.
void serve_offline_scheme(const std::shared_ptr<veyo::Runtime>& runtime,
                          std::shared_ptr<const veyo::video_server::OfflineServeState> serve,
                          shell::SchemeRequest request, shell::SchemeResponder respond) {
    if (!serve) {
        // Only before set-up has finished; the page cannot hold a token by then.
        respond(shell::SchemeResponse{503, {}, {}, {}});
        return;
    }
    runtime->spawn_blocking([serve, request = std::move(request), respond = std::move(respond)] {
        respond(app::answer_offline_scheme_request(*serve, request));
    });
}

}  // namespace

int main(int argc, char** argv) {
    app::record_launch_instant();
    raise_open_files_limit();

    shell::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    const auto folders = app::resolve_state_folders(veyo::platform::process_environment());
    const auto& app_dir = folders.app_dir;
    const auto& documents = folders.documents_dir;
    options.data_dir = app_dir ? app_dir->string() : "";
    const char* tmp = std::getenv("TMPDIR");
    options.asset_roots = {options.data_dir, documents ? documents->string() : "",
                           tmp && *tmp == '/' ? tmp : "/tmp"};

    auto runtime = std::make_shared<veyo::Runtime>();
    auto hooks_for_commands = std::make_shared<app::CommandHooks>();
    hooks_for_commands->exit_app = [](const app::CommandContext&) -> app::CommandResult {
        app::exit_app(exit_port());
        return app::Reply(nullptr);
    };
    hooks_for_commands->launch_elapsed_ms = [](const app::CommandContext&) -> app::CommandResult {
        return app::Reply(app::launch_elapsed_ms());
    };
    // One store for the program's own entries; each call waits at most its time-out.
    auto credentials = veyo::platform::make_secret_service_store(
        {std::string(veyo::build_config::kAppIdentifier) + ".Credential"});
    app::RememberedLoginEnv login_env;
    login_env.store = credentials;
    login_env.service = app::login_service_name(veyo::build_config::kAppIdentifier);
    app::install_remembered_login_commands(*hooks_for_commands, std::move(login_env));
    auto context = std::make_shared<app::CommandContext>();
    context->app = std::make_shared<ShellAppHandle>();
    context->runtime = runtime;
    context->hooks = hooks_for_commands;

    app::install_offline_hooks(*hooks_for_commands);
    app::install_lesson_download_hooks(*hooks_for_commands);

    std::shared_ptr<veyo::lesson::LessonState> state;
    std::shared_ptr<const veyo::video_server::OfflineServeState> serve_state;
    std::unique_ptr<veyo::video_server::LoopbackServer> server;
    shell::ShellHooks hooks;
    hooks.setup = [&]() -> Result<void> {
        return app::setup_app(app::SetupSteps{
            [&]() -> Result<void> {
                // The key is looked up once, here, with a shorter time-out per call: the
                // window waits for it.
                auto protector = veyo::platform::open_app_data_protector_with_store(
                    veyo::build_config::kAppIdentifier,
                    veyo::platform::make_secret_service_store(
                        {std::string(veyo::build_config::kAppIdentifier) + ".Credential",
                         std::chrono::seconds(2)}));
                auto built = veyo::lesson::init_lesson_state(folders, protector);
                if (!built) return std::move(built).take_error();
                state = std::move(*built);
                return Ok();
            },
            [&]() -> Result<std::uint16_t> {
                auto started =
                    veyo::app::start_video_server(state, runtime->io(), runtime->blocking());
                if (!started) return std::move(started).take_error();
                server = std::move(*started);
                return server->port();
            },
            [&](std::uint16_t port) { state->video_port.store(port); },
            [&] {
                if (!context->state) context->state = state;
                // The custom scheme serves the same state as the loopback server; a request
                // in flight holds it.
                serve_state = veyo::app::shared_offline_serve_state(state);
            },
            [] {
                shell::watch_exit_signals(
                    [](const char* origin) { app::request_exit(exit_port(), origin); });
            },
        });
    };
    hooks.offline_scheme = [&](shell::SchemeRequest request, shell::SchemeResponder respond) {
        serve_offline_scheme(runtime, serve_state, std::move(request), std::move(respond));
    };
    hooks.exit_requested = [] { return app::on_shell_exit_request(exit_port()); };
    hooks.final_exit = [&] {
        if (!app_dir) return;
        veyo::lesson::remove_webview_caches(*app_dir);
        veyo::lesson::remove_webview_site_data(*app_dir);
    };
    hooks.command = [context](const std::string& name, const std::string& args_json,
                              shell::Responder r) {
        return app::dispatch_invoke_json(name, args_json, *context, to_app_responder(std::move(r)));
    };

    std::shared_ptr<const shell::AppContext> app_context;
    app::run_on_context_thread([&] {
        auto built = shell::build_app_context();
        if (!built) throw std::runtime_error(built.error());
        app_context = std::make_shared<const shell::AppContext>(std::move(*built));
    });

    const int code = shell::run(argc, argv, options, std::move(app_context), std::move(hooks));
    // Nothing still running may outlive what it uses: the runtime's tasks and the downloads
    // end and are joined before the server, the state and the runtime go.
    app::shut_down_backend(*runtime, state.get(), server.get());
    return code;
}
