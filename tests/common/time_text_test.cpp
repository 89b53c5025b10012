/*
 * Checks the text form of UTC timestamps against fixed instants and against a pattern for the
 * current time. The fixed instants are built from a calendar day plus an offset, so their results
 * do not depend on the clock.
 */
#include "common/time_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace {

using namespace std::chrono;

// The day is widened to nanoseconds before the offset is added; the cast back to the clock's own
// tick would drop digits on a clock coarser than a nanosecond, and the nanosecond rows need those
// digits.
system_clock::time_point at(sys_days day, nanoseconds since_midnight) {
    return time_point_cast<system_clock::duration>(sys_time<nanoseconds>(day) + since_midnight);
}

TEST(TimeText, FormatsEveryFractionRule) {
    const sys_days day = 2026y / March / 1;
    const auto base = hours(8) + minutes(15) + seconds(30);
    struct Case {
        nanoseconds offset;
        const char* text;
    };
    // The fraction has 0, 3, 6 or 9 digits, the fewest that hold it exactly: 250 ms gives .250,
    // 250,001 us gives .250001, and 100 ns more than 250 ms needs all nine.
    const Case cases[] = {
        {nanoseconds(0), "2026-03-01T08:15:30+00:00"},
        {milliseconds(250), "2026-03-01T08:15:30.250+00:00"},
        {milliseconds(1), "2026-03-01T08:15:30.001+00:00"},
        {microseconds(250'001), "2026-03-01T08:15:30.250001+00:00"},
        {microseconds(1), "2026-03-01T08:15:30.000001+00:00"},
        {nanoseconds(250'000'100), "2026-03-01T08:15:30.250000100+00:00"},
        {nanoseconds(1), "2026-03-01T08:15:30.000000001+00:00"},
        {nanoseconds(999'999'999), "2026-03-01T08:15:30.999999999+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(veyo::rfc3339_utc(at(day, base + c.offset)), c.text);
    }
}

TEST(TimeText, PadsDateAndClockFieldsAndCrossesDayBoundaries) {
    EXPECT_EQ(veyo::rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(veyo::rfc3339_utc(
                  at(sys_days(2024y / February / 29), hours(23) + minutes(59) + seconds(59))),
              "2024-02-29T23:59:59+00:00");
    EXPECT_EQ(veyo::rfc3339_utc(at(sys_days(1700y / January / 2), seconds(5))),
              "1700-01-02T00:00:05+00:00");
    // Before the epoch the fraction still counts forward from the whole second.
    EXPECT_EQ(veyo::rfc3339_utc(system_clock::time_point{} - milliseconds(250)),
              "1969-12-31T23:59:59.750+00:00");
}

TEST(TimeText, NowHasTheFixedShape) {
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(veyo::rfc3339_utc_now(), shape)) << veyo::rfc3339_utc_now();
}

}  // namespace
