/*
 * Splits an instant into a calendar day, a time of day and a nanosecond remainder with the chrono
 * calendar types, then prints the parts. No C time function or local time zone takes part.
 */
#include "common/time_text.h"

#include <cstdio>

namespace veyo {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ns_total = time_point_cast<nanoseconds>(when);
    // floor rounds towards the past, so the time of day is never negative: one second before the
    // epoch gives 1969-12-31 and 23:59:59.
    const auto day = floor<days>(ns_total);
    const year_month_day date{day};
    const auto in_day = ns_total - day;
    const auto secs = floor<seconds>(in_day);
    const hh_mm_ss<seconds> clock{secs};
    const long long fraction = (in_day - secs).count();

    char text[64];
    int n = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<long long>(clock.seconds().count()));
    std::string out(text, static_cast<size_t>(n));
    if (fraction != 0) {
        // The coarsest unit is tried first: 250,000,000 ns gives .250, while 250,001,000 ns
        // divides only by 1,000 and gives .250001.
        if (fraction % 1'000'000 == 0) {
            n = std::snprintf(text, sizeof text, ".%03lld", fraction / 1'000'000);
        } else if (fraction % 1'000 == 0) {
            n = std::snprintf(text, sizeof text, ".%06lld", fraction / 1'000);
        } else {
            n = std::snprintf(text, sizeof text, ".%09lld", fraction);
        }
        out.append(text, static_cast<size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string rfc3339_utc_now() {
    return rfc3339_utc(std::chrono::system_clock::now());
}

}  // namespace veyo
