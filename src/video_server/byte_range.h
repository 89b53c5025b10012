#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace veyo::video_server {

// Start and exclusive end inside the file.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::uint64_t length() const { return end - start; }
    bool operator==(const ByteRange&) const = default;
};

// The range a Range header selects in a file of `total_length` bytes; the whole file when
// there is no header. Only the first range of a list is used; a range that cannot be
// satisfied is an error (answered 500, never 416).
Result<ByteRange> parse_range_header(std::optional<std::string_view> value,
                                     std::uint64_t total_length);

}  // namespace veyo::video_server
