#pragma once

// Marks of the start-up steps for the start-up benchmark (bench/startup). With
// VEYO_BENCH_MARKS set, each finished step writes one line to standard output:
//   bench-step <name> <start ns> <end ns> <cpu ns> <waited ns>
// start and end in nanoseconds of the monotonic clock, the clock the benchmark reads too,
// so it can place every step against the moment it started the process; cpu and waited
// are the marking thread's processor time so far and its time spent runnable but waiting
// for a processor (the kernel's schedstat; 0 where it is missing), which tell a busy
// machine apart from a program doing more. Without the variable nothing is written.
// Callable from any thread.

#include <chrono>
#include <string_view>

namespace veyo {

bool startup_marks_enabled();
void mark_startup_step(std::string_view name, std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::time_point end);

// Marks the step from its construction to its destruction.
class StartupStep {
  public:
    explicit StartupStep(std::string_view name)
        : name_(name), start_(std::chrono::steady_clock::now()) {}
    ~StartupStep() { mark_startup_step(name_, start_, std::chrono::steady_clock::now()); }
    StartupStep(const StartupStep&) = delete;
    StartupStep& operator=(const StartupStep&) = delete;

  private:
    std::string_view name_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace veyo
