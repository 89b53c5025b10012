#pragma once

// Start-up, set-up and the orderly exit of the program, free of any toolkit: the shell
// is reached only through the small records below, so tests can stand in for it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace veyo::app {

// What the exit sequence needs of the running shell.
struct ExitPort {
    std::function<void(const std::string& event, const std::string& payload_json)> emit;
    std::function<void()> hide_main;
    std::function<void(int code)> exit_loop;
};

inline constexpr auto kRequestExitWatchdog = std::chrono::milliseconds(4000);
inline constexpr auto kExitAppWatchdog = std::chrono::milliseconds(1500);

// Sets the launch instant once; later calls keep the first.
void record_launch_instant();
// Milliseconds since the launch instant (0 when it was never set).
std::uint64_t launch_elapsed_ms();

bool exit_was_requested();
// Tells the page to finish (once per process, whatever the origin) and ends the process
// 4 s later at the latest.
void request_exit(const ExitPort& port, std::string_view origin);
// The page's own exit: hide the window, end the loop, and end the process 1.5 s later at
// the latest.
void exit_app(const ExitPort& port);
// The shell asks to quit (the last window closed, the window system's close): true when
// the exit must be vetoed because the page has not been asked yet.
bool on_shell_exit_request(const ExitPort& port);

// Ends the process with code 0 after `delay`, whatever the other threads are doing.
void start_exit_watchdog(std::chrono::milliseconds delay);

// The steps of the set-up hook, in the order they run; the first failure stops it and
// its text is the hook's error.
struct SetupSteps {
    std::function<Result<void>()> init_state;
    std::function<Result<std::uint16_t>()> start_server;
    std::function<void(std::uint16_t port)> record_port;
    std::function<void()> register_state;
    std::function<void()> watch_signals;
};
Result<void> setup_app(const SetupSteps& steps);

// Set-up work that needs neither the toolkit nor the web view, started on a thread of its
// own at launch so that it runs while the window starts: `open` first and, when it
// succeeded, `finish`. The shell waits for `open` before it makes the web context (open
// moves the web view's old storage out of its way); the set-up hook waits for the whole.
class BackgroundStart {
  public:
    BackgroundStart(std::function<Result<void>()> open, std::function<Result<void>()> finish);
    // Waits for the thread.
    ~BackgroundStart();
    BackgroundStart(const BackgroundStart&) = delete;
    BackgroundStart& operator=(const BackgroundStart&) = delete;

    // Waits until open has ended; its result.
    Result<void> opened();
    // Waits until finish has ended too (it never runs after a failed open); the first
    // failure of the two.
    Result<void> finished();

  private:
    void work();

    std::function<Result<void>()> open_;
    std::function<Result<void>()> finish_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Result<void>> open_result_;
    std::optional<Result<void>> finish_result_;
    std::thread thread_;
};

// Runs fn on a thread with an 8 MiB stack and waits for it. A throw inside fn ends the
// process with code 101 after one line on standard error.
void run_on_context_thread(const std::function<void()>& fn);

}  // namespace veyo::app
