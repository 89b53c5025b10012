/*
 * Keeps the launch instant and the exit flag, runs the set-up steps and carries start-up work on
 * other threads. Exits share the one flag: the shell's first quit is vetoed and turned into a
 * request to the page, and the page's own exit then ends the loop. Either path starts a watchdog
 * thread that ends the process if the orderly way stalls. Background work hands its two results to
 * waiting callers under one mutex.
 */
#include "app/lifecycle.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace veyo::app {
namespace {

std::once_flag launch_once;
// Read without a lock, so it must be recorded before other threads may ask for the elapsed time.
std::optional<std::chrono::steady_clock::time_point> launch_instant;
std::atomic<bool> exit_requested{false};

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace

void record_launch_instant() {
    std::call_once(launch_once, [] { launch_instant = std::chrono::steady_clock::now(); });
}

std::uint64_t launch_elapsed_ms() {
    if (!launch_instant) return 0;
    auto now = std::chrono::steady_clock::now();
    // A negative difference would become a huge number in the unsigned cast below.
    if (now < *launch_instant) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *launch_instant).count());
}

bool exit_was_requested() {
    return exit_requested.load();
}

void start_exit_watchdog(std::chrono::milliseconds delay) {
    try {
        std::thread([delay] {
            std::this_thread::sleep_for(delay);
            // No flushing: another thread may hold a stream's lock, and nothing may delay
            // the end. One plain write says that the exit did not finish its own way.
            static const char line[] = "[app-exit] the exit did not finish in time; ended\n";
            [[maybe_unused]] auto written = write(STDERR_FILENO, line, sizeof line - 1);
            // Unlike exit, _exit runs no exit handlers or static destructors, which could wait on
            // a stuck thread.
            _exit(0);
        }).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
}

void request_exit(const ExitPort& port, std::string_view origin) {
    // Test and set are one step, so of two simultaneous requests just one tells the page. A
    // request after exit_app also stops here.
    if (exit_requested.exchange(true)) return;
    std::string line = "[app-exit] graceful exit requested (origin=" + std::string(origin) + ")\n";
    std::fputs(line.c_str(), stderr);
    if (port.emit) {
        // The payload is the origin as a JSON string; origins are our own plain words.
        port.emit("app://request-exit", "\"" + std::string(origin) + "\"");
    }
    start_exit_watchdog(kRequestExitWatchdog);
}

// Does not test the flag, because request_exit has usually set it before the page calls. A
// watchdog already running stays, and the earlier one wins: a request at 0 s and this call at 1 s
// end the process by about 2.5 s, but a call at 3 s by about 4 s.
void exit_app(const ExitPort& port) {
    exit_requested.store(true);
    if (port.hide_main) port.hide_main();
    // Started before the loop is told to end, so it also covers a call that blocks there.
    start_exit_watchdog(kExitAppWatchdog);
    if (port.exit_loop) port.exit_loop(0);
}

bool on_shell_exit_request(const ExitPort& port) {
    if (exit_requested.load()) return false;
    request_exit(port, "app_quit");
    return true;
}

Result<void> setup_app(const SetupSteps& steps) {
    VEYO_TRY(steps.init_state());
    auto port = steps.start_server();
    if (!port) return std::move(port).take_error();
    steps.record_port(*port);
    steps.register_state();
    steps.watch_signals();
    return Ok();
}

BackgroundStart::BackgroundStart(std::function<Result<void>()> open,
                                 std::function<Result<void>()> finish)
    : open_(std::move(open)), finish_(std::move(finish)) {
    try {
        // The members work() uses must exist by now, which is why the thread starts in the body
        // and not in the initializer list.
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to spare: the same work, in line, as a start without one would do.
        work();
    }
}

BackgroundStart::~BackgroundStart() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundStart::work() {
    auto opened = open_();
    const bool ok = opened.ok();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_result_.emplace(opened);
    }
    changed_.notify_all();
    // A failed open becomes the final result too; otherwise finished() would wait forever.
    auto finished = ok ? finish_() : opened;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finish_result_.emplace(std::move(finished));
    }
    changed_.notify_all();
}

Result<void> BackgroundStart::opened() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate returns at once if the result is already there and ignores spurious wake-ups.
    changed_.wait(lock, [&] { return open_result_.has_value(); });
    return *open_result_;
}

Result<void> BackgroundStart::finished() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finish_result_.has_value(); });
    return *finish_result_;
}

// Uses pthreads because std::thread cannot set a stack size. The job lives on the caller's stack,
// which is valid only because the caller joins before returning.
void run_on_context_thread(const std::function<void()>& fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    struct Job {
        const std::function<void()>* fn;
    } job{&fn};
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            pthread_setname_np(pthread_self(), "app-context");
            try {
                (*static_cast<Job*>(p)->fn)();
            } catch (const std::exception& e) {
                std::fprintf(stderr,
                             "the generated application context panicked during creation: %s\n",
                             e.what());
                std::fflush(stderr);
                _exit(101);
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // pthread_create returns its error number instead of setting errno.
        std::string msg =
            std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
        fatal(msg.c_str());
    }
    pthread_join(thread, nullptr);
}

}  // namespace veyo::app
