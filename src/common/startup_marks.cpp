/*
 * Prints one benchmark line per finished step, and returns at once when the environment variable
 * is absent. The caller supplies the two times, while the processor figures are read for the
 * calling thread at the moment the line is built.
 */
#include "common/startup_marks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace veyo {

bool startup_marks_enabled() {
    // Read once, on the first call, so later changes to the environment have no effect. An empty
    // value still counts as set.
    static const bool enabled = std::getenv("VEYO_BENCH_MARKS") != nullptr;
    return enabled;
}

void mark_startup_step(std::string_view name, std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::time_point end) {
    if (!startup_marks_enabled()) return;
    auto ns = [](std::chrono::steady_clock::time_point t) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    unsigned long long cpu = 0, waited = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        // A partial read may have filled cpu alone, so both go back to 0.
        if (std::fscanf(f, "%llu %llu", &cpu, &waited) != 2) cpu = waited = 0;
        std::fclose(f);
    }
    // One write per line, so lines from several threads never interleave.
    std::string line = "bench-step " + std::string(name) + " " + std::to_string(ns(start)) + " " +
                       std::to_string(ns(end)) + " " + std::to_string(cpu) + " " +
                       std::to_string(waited) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace veyo
