// Entry point of the desktop program: wires the back end to the shell.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_folders.h"
#include "app/backend_exit.h"
#include "app/command_table.h"
#include "app/lifecycle.h"
#include "app/offline_scheme.h"
#include "app/offline_server.h"
#include "app/offline_urls.h"
#include "app/remembered_login.h"
#include "common/runtime.h"
#include "common/startup_marks.h"
#include "lesson/lesson_state.h"
#include "lesson/storage.h"
#include "platform/credential_key_home.h"
#include "platform/credential_store.h"
#include "platform/data_protection.h"
#include "platform/http_client.h"
#include "platform/key_homes.h"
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
};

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

// The user's data protection key, looked up on a thread of its own once started. The
// lookup reads the environment (the session bus among others), so it starts only once the
// toolkit, which may change the environment while it starts, is up. It is looked up once,
// with a short time-out per call to the credential store.
class KeyLookup {
  public:
    KeyLookup() : lookup_(found_.get_future().share()) {}
    ~KeyLookup() {
        if (thread_.joinable()) thread_.join();
    }
    KeyLookup(const KeyLookup&) = delete;
    KeyLookup& operator=(const KeyLookup&) = delete;

    // Waits for the lookup on each use.
    std::shared_ptr<veyo::platform::DataProtector> protector() const {
        return veyo::platform::make_pending_protector(lookup_);
    }

    void start() {
        try {
            thread_ = std::thread([this] { found_.set_value(look_up()); });
        } catch (const std::system_error&) {
            found_.set_value(look_up());
        }
    }

  private:
    static std::shared_ptr<veyo::platform::DataProtector> look_up() {
        veyo::StartupStep step("key");
        return veyo::platform::open_app_data_protector_with_store(
            veyo::build_config::kAppIdentifier,
            veyo::platform::make_secret_service_store(
                {std::string(veyo::build_config::kAppIdentifier) + ".Credential",
                 std::chrono::seconds(2)}));
    }

    std::promise<std::shared_ptr<veyo::platform::DataProtector>> found_;
    std::shared_future<std::shared_ptr<veyo::platform::DataProtector>> lookup_;
    std::thread thread_;
};

// Empty but in the shell's end-to-end test build, whose tests' helper servers stand for
// the service beside the stand-in at the ports they name ("41234,1").
std::vector<std::uint16_t> test_service_ports() {
    std::vector<std::uint16_t> ports;
#ifdef VEYO_E2E_SERVICE_PORT
    const char* text = std::getenv("VEYO_E2E_SERVICE_PORT");
    while (text && *text) {
        char* end = nullptr;
        const unsigned long port = std::strtoul(text, &end, 10);
        if (end == text || port == 0 || port > 65535) break;
        ports.push_back(static_cast<std::uint16_t>(port));
        text = *end == ',' ? end + 1 : end;
    }
#endif
    return ports;
}

}  // namespace

int main(int argc, char** argv) {
    app::record_launch_instant();
    {
        const auto now = std::chrono::steady_clock::now();
        veyo::mark_startup_step("main", now, now);
    }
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

    // Without a display there is nothing to start for: it is opened before anything of the
    // user's is moved, created or set aside.
    if (auto started = shell::start_toolkit(argc, argv); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }

    // The lesson storage is made ready and the store opened beside the web view's start;
    // the data protection key is looked up once the shell starts, and the store's protector
    // waits for it on first use.
    std::optional<veyo::lesson::LessonFolders> prepared;
    std::shared_ptr<veyo::lesson::LessonState> state;
    KeyLookup key;
    app::BackgroundStart background(
        [&]() -> Result<void> {
            veyo::StartupStep step("storage");
            auto ready = veyo::lesson::prepare_lesson_state(folders);
            if (!ready) return std::move(ready).take_error();
            prepared = std::move(*ready);
            return Ok();
        },
        [&]() -> Result<void> {
            veyo::StartupStep step("store");
            auto opened = veyo::lesson::open_lesson_state(*prepared, key.protector());
            if (!opened) return std::move(opened).take_error();
            state = std::move(*opened);
            return Ok();
        });

    auto runtime = std::make_shared<veyo::Runtime>();
    // One store for the program's own entries; each call waits at most its time-out.
    auto credentials = veyo::platform::make_secret_service_store(
        {std::string(veyo::build_config::kAppIdentifier) + ".Credential"});
    auto login_env = std::make_shared<app::RememberedLoginEnv>();
    login_env->store = credentials;
    login_env->service = app::login_service_name(veyo::build_config::kAppIdentifier);
    auto context = std::make_shared<app::CommandContext>();
    context->commands = app::app_command_table();
    context->app = std::make_shared<ShellAppHandle>();
    context->login = std::move(login_env);
    context->runtime = runtime;

    std::shared_ptr<const veyo::video_server::OfflineServeState> serve_state;
    std::unique_ptr<veyo::video_server::LoopbackServer> server;
    shell::ShellHooks hooks;
    hooks.toolkit_ready = [&] {
        // Before the web view: once it is there, the lookup and the remembered login
        // register nothing beside it. Without a bus they fail at once with the reason.
        {
            veyo::StartupStep step("bus");
            if (auto bus = veyo::platform::prepare_secret_service_threads(std::chrono::seconds(2));
                !bus)
                std::fprintf(stderr, "[keyring] %s\n", bus.error().c_str());
        }
        {
            veyo::StartupStep step("proxy");
            veyo::platform::prepare_proxy_lookup();
        }
        key.start();
        return background.opened();
    };
    hooks.setup = [&]() -> Result<void> {
        return app::setup_app(app::SetupSteps{
            [&] { return background.finished(); },
            [&]() -> Result<std::uint16_t> {
                auto started =
                    veyo::app::start_video_server(state, runtime->io(), runtime->blocking());
                if (!started) return std::move(started).take_error();
                server = std::move(*started);
                return server->port();
            },
            [&](std::uint16_t port) {
                state->video_port.store(port);
                shell::allow_offline_server(port);
            },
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
        return app::dispatch_invoke_json(name, args_json, *context, std::move(r));
    };

    std::shared_ptr<const shell::AppContext> app_context;
    app::run_on_context_thread([&] {
        veyo::StartupStep step("app-context");
        auto built = shell::build_app_context(test_service_ports());
        if (!built) throw std::runtime_error(built.error());
        app_context = std::make_shared<const shell::AppContext>(std::move(*built));
    });

    const int code = shell::run(argc, argv, options, std::move(app_context), std::move(hooks));
    // Nothing still running may outlive what it uses: the runtime's tasks and the downloads
    // end and are joined before the server, the state and the runtime go.
    app::shut_down_backend(*runtime, state.get(), server.get());
    return code;
}
