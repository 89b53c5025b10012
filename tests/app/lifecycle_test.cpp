/*
 * Checks how the app starts and ends: the exit sequence with its watchdogs, the order of the
 * set-up steps, the two-part background start and the launch clock. An exit request is emitted to
 * the page once, and the shell's own exit is held back until such a request has been made. If
 * nothing ends the process after that, a watchdog does, with code 0. Set-up and background start
 * both stop at the first error and pass it on unchanged.
 */
#include "app/lifecycle.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace veyo::app {
namespace {

using namespace std::chrono;

// Every exit test runs in a child process: the sequence sets a process-wide flag once
// and its watchdogs end the process.
struct Recorder {
    // Atomic because the first test calls request_exit from eight threads. last_payload is a plain
    // string and relies on the event being emitted only once.
    std::atomic<int> emits{0};
    std::atomic<int> hides{0};
    std::atomic<int> exits{0};
    std::string last_payload;
    ExitPort port() {
        // The callbacks hold a pointer to this Recorder, so it must outlive the port and any
        // thread that uses it.
        return ExitPort{[this](const std::string& event, const std::string& payload) {
                            if (event == "app://request-exit") ++emits;
                            last_payload = payload;
                        },
                        [this] { ++hides; }, [this](int) { ++exits; }};
    }
};

[[noreturn]] void wait_for_watchdog() {
    // pause() returns after a handled signal, so it is called in a loop. Only the watchdog is
    // meant to end the process.
    for (;;)
        pause();
}

TEST(ExitDeathTest, RequestExitRunsOnceAndItsWatchdogEndsTheProcessWithZero) {
    // In this style the child starts the test binary anew instead of going on from a bare fork,
    // which would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start = steady_clock::now();
    // Failed checks in the child leave with codes 3 to 5, since only its exit code and stderr
    // reach the parent. Code 0 can come only from the watchdog.
    EXPECT_EXIT(
        {
            Recorder rec;
            ExitPort port = rec.port();
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i) {
                // Any of the eight threads may win, so the expected text accepts both origins.
                threads.emplace_back(
                    [&, i] { request_exit(port, i == 0 ? "ctrl_c" : "app_quit"); });
            }
            for (auto& t : threads)
                t.join();
            request_exit(port, "app_quit");
            if (rec.emits != 1) _exit(3);
            if (!exit_was_requested()) _exit(4);
            // The shell's own exit request now passes unvetoed.
            if (on_shell_exit_request(port)) _exit(5);
            wait_for_watchdog();
        },
        testing::ExitedWithCode(0),
        "graceful exit requested \\(origin=(ctrl_c|app_quit)\\)\n.*the exit did not finish in "
        "time");
    auto took = steady_clock::now() - start;
    // The watchdog here takes 4 s, and the bound sits a little below it.
    EXPECT_GE(took, milliseconds(3800));
}

TEST(ExitDeathTest, ShellExitRequestIsVetoedOnceAndTurnsIntoAnExitRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // on_shell_exit_request returns true to veto. The first call does so and emits the request
    // itself, with the origin as a JSON string, hence the escaped quotes. The second call returns
    // false and emits nothing more.
    EXPECT_EXIT(
        {
            Recorder rec;
            ExitPort port = rec.port();
            if (!on_shell_exit_request(port)) _exit(3);  // first: vetoed
            if (rec.emits != 1 || rec.last_payload != "\"app_quit\"") _exit(4);
            if (on_shell_exit_request(port)) _exit(5);  // then: passes
            if (rec.emits != 1) _exit(6);
            wait_for_watchdog();
        },
        testing::ExitedWithCode(0), "origin=app_quit");
}

TEST(ExitDeathTest, ExitAppHidesEndsTheLoopAndItsWatchdogFiresSooner) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start = steady_clock::now();
    // exit_app hides the window and ends the loop without asking the page, so emits stays 0. The
    // anchors in the pattern demand that stderr holds the watchdog's line alone, which shows that
    // the later request_exit logged nothing.
    EXPECT_EXIT(
        {
            Recorder rec;
            ExitPort port = rec.port();
            exit_app(port);
            if (rec.hides != 1 || rec.exits != 1 || rec.emits != 0) _exit(3);
            if (on_shell_exit_request(port)) _exit(4);
            // A later request_exit is a no-op: the page already finished.
            request_exit(port, "ctrl_c");
            if (rec.emits != 0) _exit(5);
            wait_for_watchdog();
        },
        testing::ExitedWithCode(0), "^\\[app-exit\\] the exit did not finish in time; ended\n$");
    auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(1300));
    EXPECT_LT(took, milliseconds(3800)) << "the 1.5 s watchdog, not the 4 s one";
}

TEST(ExitDeathTest, ContextThreadHasAnEightMegabyteStackAndAThrowEndsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 101 proves that the throw was caught and reported. Code 3 would mean the call returned,
    // code 4 that the stack was too small.
    EXPECT_EXIT(
        {
            run_on_context_thread([] {
                pthread_attr_t attr;
                size_t size = 0;
                // Reads the attributes of the running thread, so the size is the one in effect and
                // not just the one asked for.
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
                if (size < 8u * 1024 * 1024) _exit(4);
                throw std::runtime_error("bad built-in value");
            });
            _exit(3);
        },
        testing::ExitedWithCode(101), "panicked during creation: bad built-in value");
}

TEST(Setup, RunsItsStepsInOrderAndStopsAtTheFirstFailure) {
    std::vector<std::string> order;
    std::uint16_t recorded = 0;
    auto steps = [&](bool fail_state, bool fail_server) {
        // The two flags are captured by value because the steps run after this lambda has
        // returned. order and recorded belong to the test and outlive them, so references do.
        return SetupSteps{[&, fail_state]() -> Result<void> {
                              order.push_back("state");
                              if (fail_state) return Err("Failed to create lesson storage: denied");
                              return Ok();
                          },
                          [&, fail_server]() -> Result<std::uint16_t> {
                              order.push_back("server");
                              if (fail_server)
                                  return Err("Video server bind failed: Address in use");
                              return std::uint16_t{41234};
                          },
                          [&](std::uint16_t port) {
                              // Receives the port the server step returned, so 41234 must arrive
                              // here before the commands are registered.
                              order.push_back("port");
                              recorded = port;
                          },
                          [&] { order.push_back("register"); },
                          [&] { order.push_back("signals"); }};
    };
    ASSERT_TRUE(setup_app(steps(false, false)).ok());
    EXPECT_EQ(order, (std::vector<std::string>{"state", "server", "port", "register", "signals"}));
    EXPECT_EQ(recorded, 41234);

    order.clear();
    auto bad_server = setup_app(steps(false, true));
    ASSERT_FALSE(bad_server.ok());
    EXPECT_EQ(bad_server.error(), "Video server bind failed: Address in use");
    // No port is recorded and nothing is registered once the server has failed.
    EXPECT_EQ(order, (std::vector<std::string>{"state", "server"}));

    order.clear();
    auto bad_state = setup_app(steps(true, false));
    ASSERT_FALSE(bad_state.ok());
    EXPECT_EQ(bad_state.error(), "Failed to create lesson storage: denied");
    EXPECT_EQ(order, (std::vector<std::string>{"state"}));
}

TEST(BackgroundStart, OpenIsAwaitedApartFromFinishAndTheFirstFailureEndsIt) {
    // The first half's result is there while the second still runs; set-up waits for both.
    std::promise<void> release;
    std::atomic<bool> finish_ended{false};
    {
        // The first half returns at once, while the second blocks on the gate. share() makes the
        // gate copyable, and with it the lambda that holds it.
        BackgroundStart start([] { return Ok(); },
                              [&, gate = release.get_future().share()] {
                                  gate.wait();
                                  finish_ended = true;
                                  return Ok();
                              });
        EXPECT_TRUE(start.opened().ok());
        // Cannot be true yet, as the gate opens only on the next line. opened() therefore did not
        // wait for the second half.
        EXPECT_FALSE(finish_ended);
        // Has to come before finished(), which would otherwise wait forever.
        release.set_value();
        EXPECT_TRUE(start.finished().ok());
        EXPECT_TRUE(finish_ended);
    }

    // A failed first half: both waits give its error and the second half never runs.
    std::atomic<bool> finish_ran{false};
    BackgroundStart failed([]() -> Result<void> { return Err("Document dir error: none"); },
                           [&] {
                               finish_ran = true;
                               return Ok();
                           });
    EXPECT_EQ(failed.opened().error(), "Document dir error: none");
    EXPECT_EQ(failed.finished().error(), "Document dir error: none");
    // Checked after finished() has returned, when the second half would have had its chance to
    // run.
    EXPECT_FALSE(finish_ran);

    // A failed second half: only the whole fails.
    BackgroundStart late([] { return Ok(); },
                         []() -> Result<void> { return Err("unable to open database file"); });
    EXPECT_TRUE(late.opened().ok());
    EXPECT_EQ(late.finished().error(), "unable to open database file");

    // Nobody waits: the owner's end still waits for the thread.
    std::atomic<int> halves{0};
    {
        // Both halves write to halves by reference, so the destructor must not return while the
        // thread still runs. A count of 2 also shows that the second half is not skipped when
        // nobody asks for the result.
        BackgroundStart unawaited(
            [&] {
                ++halves;
                return Ok();
            },
            [&] {
                ++halves;
                return Ok();
            });
    }
    EXPECT_EQ(halves, 2);
}

TEST(Launch, ElapsedGrowsFromTheFirstRecordedInstant) {
    // Zero stands for "nothing recorded yet". The clock belongs to the process, so no earlier test
    // in the same run may record an instant.
    EXPECT_EQ(launch_elapsed_ms(), 0u);
    record_launch_instant();
    std::this_thread::sleep_for(milliseconds(20));
    // Had this call replaced the first instant, the value read next would be close to 0 and miss
    // the 20 ms bound.
    record_launch_instant();  // keeps the first
    auto a = launch_elapsed_ms();
    EXPECT_GE(a, 20u);
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_GE(launch_elapsed_ms(), a);
}

}  // namespace
}  // namespace veyo::app
