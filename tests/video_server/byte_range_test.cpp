/*
 * Runs parse_range_header over a table of header values and file sizes, comparing either the
 * resulting range or the exact error text. The loop turns each row into the optional view the
 * parser takes, then follows the success or the failure branch depending on whether the row names
 * an error.
 */
#include "video_server/byte_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veyo::video_server {
namespace {

// The end is exclusive, unlike in the header: "bytes=0-499" gives start 0 and end 500. In rows
// that expect an error, start and end are not looked at.
struct RangeCase {
    std::optional<std::string> value;
    std::uint64_t total;
    std::uint64_t start, end;  // expected when error is empty
    std::string error;
};

// A suffix counts from the end, so "bytes=-200" of 1000 starts at 800, and "bytes=-5000" is held
// at 0. An end past the file is cut to its size. Only the first of several ranges is used, even if
// garbage follows the comma. Range errors print the exclusive end, so "bytes=5-3" is reported as
// 5-4. For an empty file, no header gives the range 0 to 0, but "bytes=0-" is an error.
TEST(ParseRangeHeader, Table) {
    // The largest 64-bit value. Adding one to make the end exclusive would wrap to 0, so the rows
    // using it expect the end to stop at the file size instead. The rows with a number one higher
    // expect a parse error.
    const std::string max = "18446744073709551615";
    const std::vector<RangeCase> cases = {
        {std::nullopt, 1000, 0, 1000, ""},
        {std::nullopt, 0, 0, 0, ""},
        {"bytes=0-", 1000, 0, 1000, ""},
        {"bytes=0-499", 1000, 0, 500, ""},
        {"bytes=500-", 1000, 500, 1000, ""},
        {"bytes=-200", 1000, 800, 1000, ""},
        {"bytes=-5000", 1000, 0, 1000, ""},
        {"bytes=0-5000", 1000, 0, 1000, ""},
        {"bytes=0-" + max, 1000, 0, 1000, ""},
        {"bytes=999-999", 1000, 999, 1000, ""},
        {"bytes=+10-+20", 1000, 10, 21, ""},
        {"bytes= 10-20", 1000, 10, 21, ""},
        {"bytes=10-20 ", 1000, 10, 21, ""},
        {"bytes=0-1,5-6", 1000, 0, 2, ""},
        {"bytes=0-1,garbage", 1000, 0, 2, ""},
        {"bytes=10 -20", 1000, 0, 0, "Invalid Range start: bytes=10 -20"},
        {"bytes=,0-5", 1000, 0, 0, "Invalid Range header: bytes=,0-5"},
        {"Bytes=0-", 1000, 0, 0, "Unsupported Range header: Bytes=0-"},
        {"bytes =0-", 1000, 0, 0, "Unsupported Range header: bytes =0-"},
        {"items=0-5", 1000, 0, 0, "Unsupported Range header: items=0-5"},
        {"", 1000, 0, 0, "Unsupported Range header: "},
        {"bytes", 1000, 0, 0, "Unsupported Range header: bytes"},
        {"bytes=5", 1000, 0, 0, "Invalid Range header: bytes=5"},
        {"bytes=", 1000, 0, 0, "Invalid Range header: bytes="},
        {"bytes=-", 1000, 0, 0, "Invalid Range suffix: bytes=-"},
        {"bytes=-x", 1000, 0, 0, "Invalid Range suffix: bytes=-x"},
        {"bytes=a-5", 1000, 0, 0, "Invalid Range start: bytes=a-5"},
        {"bytes=++1-5", 1000, 0, 0, "Invalid Range start: bytes=++1-5"},
        {"bytes=-1-5", 1000, 0, 0, "Invalid Range suffix: bytes=-1-5"},
        {"bytes=5-b", 1000, 0, 0, "Invalid Range end: bytes=5-b"},
        {"bytes=0--5", 1000, 0, 0, "Invalid Range end: bytes=0--5"},
        {"bytes=5-3", 1000, 0, 0, "Invalid byte range: 5-4"},
        {"bytes=1000-", 1000, 0, 0, "Invalid byte range: 1000-1000"},
        {"bytes=2000-3000", 1000, 0, 0, "Invalid byte range: 2000-1000"},
        {"bytes=-0", 1000, 0, 0, "Invalid byte range: 1000-1000"},
        {"bytes=0-", 0, 0, 0, "Invalid byte range: 0-0"},
        {"bytes=-5", 0, 0, 0, "Invalid byte range: 0-0"},
        {"bytes=18446744073709551616-", 1000, 0, 0,
         "Invalid Range start: bytes=18446744073709551616-"},
        {"bytes=0-18446744073709551616", 1000, 0, 0,
         "Invalid Range end: bytes=0-18446744073709551616"},
        {"bytes=" + max + "-", 1000, 0, 0, "Invalid byte range: " + max + "-1000"},
        {"bytes=0-" + max, UINT64_MAX, 0, UINT64_MAX, ""},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> value;
        // The view points into the row's own string, which outlives the call. It stays unset when
        // there is no header, which is different from an empty header: the first serves the whole
        // file and the second is refused.
        if (c.value) value = *c.value;
        auto r = parse_range_header(value, c.total);
        const std::string label = c.value.value_or("<none>") + " / " + std::to_string(c.total);
        if (c.error.empty()) {
            // Asserted, because start and end can be read only from a successful result.
            ASSERT_TRUE(r.ok()) << label << ": " << r.error();
            EXPECT_EQ(r->start, c.start) << label;
            EXPECT_EQ(r->end, c.end) << label;
        } else {
            // The error text is read next, so a result that unexpectedly succeeded has to end the
            // test here.
            ASSERT_FALSE(r.ok()) << label;
            EXPECT_EQ(r.error(), c.error) << label;
        }
    }
}

}  // namespace
}  // namespace veyo::video_server
