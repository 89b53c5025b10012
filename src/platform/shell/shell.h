#pragma once

// The desktop shell: one window with the web view, the page bridge, the schemes and the
// event loop. No GTK or WebKit type crosses this header.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/responder.h"
#include "common/result.h"

namespace veyo::shell {

// Answers one page command, once, from any thread; the answer reaches the page on the
// main thread in the order answers and events were produced. A rejection's string is
// the page's error text as it is.
using Responder = veyo::Responder;

// Runs an application command; returns false when it does not know the command.
using CommandHandler =
    std::function<bool(const std::string& command, const std::string& args_json, Responder)>;

struct SchemeRequest {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A body the web view takes in pieces, so a large file never sits in memory. `read` runs
// on a worker thread of the toolkit, one call at a time: it fills the front of `out` and
// says how many bytes it wrote. An error, or 0 before `length` bytes came, fails the load
// instead of handing over a torn body.
struct SchemeBodyStream {
    std::uint64_t length = 0;
    std::function<Result<std::size_t>(std::span<char> out)> read;
};

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;                                          // a small body, held whole
    std::optional<SchemeBodyStream> stream;  // when set, the body instead of `body`
};

// Gives the answer to one scheme request; callable once from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

struct ShellOptions {
    bool automation = false;               // let WebKitWebDriver drive the window (tests only)
    std::string data_dir;                  // WebKit's website data and cache live here
    std::vector<std::string> asset_roots;  // what the asset scheme may serve
};

struct ShellHooks {
    // Runs on the main thread once the toolkit is up (from then on the environment stays
    // as it is, so threads may read it), before the web context exists: returns once the
    // web view's old storage is gone and the data folder exists. An error ends the program
    // as a failed set-up does.
    std::function<Result<void>()> toolkit_ready;
    // Runs once on the main thread after the window is built, before the page loads and
    // before the window shows; an error ends the program with "Failed to setup app: {}"
    // and no window.
    std::function<Result<void>()> setup;
    // The window system or the last window asks the program to quit; return true to
    // keep running (the exit is vetoed).
    std::function<bool()> exit_requested;
    // After the event loop ended and the web view and its context are gone.
    std::function<void()> final_exit;
    CommandHandler command;
    SchemeHandler offline_scheme;
};

struct AppContext;  // platform/shell/config.h

// Runs the shell until the event loop ends; returns the exit code that was asked for.
int run(int& argc, char**& argv, const ShellOptions& options,
        std::shared_ptr<const AppContext> context, ShellHooks hooks);

// The page may reach the program's own offline server at `port` on loopback: its
// pictures, media, frames and requests. Call on the main thread from the set-up hook,
// before the page loads.
void allow_offline_server(std::uint16_t port);

// Callable from any thread once `run` has started.
void emit_event(const std::string& event, const std::string& payload_json);
void hide_main_window();
void exit_loop(int code);

// SIGINT and SIGTERM on the main loop; `on_signal` gets "ctrl_c" or "app_quit". Call on
// the main thread (from the set-up hook).
void watch_exit_signals(std::function<void(const char* origin)> on_signal);

}  // namespace veyo::shell
