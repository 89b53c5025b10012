#pragma once

#include <chrono>
#include <string>

namespace veyo {

// RFC 3339 text of a UTC instant, e.g. "2026-03-01T08:15:30.250+00:00". The fraction is
// left out when the instant falls on a whole second, and otherwise written with the
// fewest of 3, 6 or 9 digits that hold it exactly. The offset is always "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// The same text for the system clock's current time.
std::string rfc3339_utc_now();

}  // namespace veyo
