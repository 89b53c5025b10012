/*
 * Turns an optional Range header into a half-open span of bytes, or into an error text. The header
 * is checked for its unit, cut to its first range and split at the first dash, then read as
 * "start-end", "start-" or "-suffix". All three forms meet in one final check for an empty span,
 * so only a missing header on an empty file can give a range of no bytes.
 */
#include "video_server/byte_range.h"

#include <cstdint>
#include <string>

#include "common/utf8.h"

namespace veyo::video_server {
namespace {

// An unsigned 64-bit decimal: an optional single "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic wraps silently. After
        // 1844674407370955161 a digit 5 still fits, but a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Error range_error(std::string_view what, std::string_view value) {
    std::string text(what);
    text.append(": ").append(value);
    return Err(std::move(text));
}

Error invalid_byte_range(std::uint64_t start, std::uint64_t end) {
    return Err("Invalid byte range: " + std::to_string(start) + "-" + std::to_string(end));
}

}  // namespace

Result<ByteRange> parse_range_header(std::optional<std::string_view> value,
                                     std::uint64_t total_length) {
    if (!value) return ByteRange{0, total_length};
    const std::string_view whole = *value;
    if (whole.size() < 6 || !whole.starts_with("bytes="))
        return range_error("Unsupported Range header", whole);
    std::string_view first = whole.substr(6);
    first = first.substr(0, first.find(','));
    first = trim_unicode_whitespace(first);
    const size_t dash = first.find('-');
    if (dash == std::string_view::npos) return range_error("Invalid Range header", whole);
    const std::string_view from = first.substr(0, dash), to = first.substr(dash + 1);

    ByteRange range;
    if (!from.empty()) {
        const auto start = parse_u64(from);
        if (!start) return range_error("Invalid Range start", whole);
        range.start = *start;
        range.end = total_length;
        // The header's last byte is inclusive and the stored end is not: "0-499" of 1000 bytes
        // becomes 0 to 500.
        if (!to.empty()) {
            const auto last = parse_u64(to);
            if (!last) return range_error("Invalid Range end", whole);
            // Written so that a last byte of 2^64-1 cannot overflow.
            range.end = *last >= total_length ? total_length : *last + 1;
        }
    } else {
        const auto suffix = parse_u64(to);
        if (!suffix) return range_error("Invalid Range suffix", whole);
        // Of 1000 bytes, "-300" selects 700 to 1000 and "-2000" the whole file. "-0" gives 1000 to
        // 1000, which the check below refuses.
        range.start = *suffix > total_length ? 0 : total_length - *suffix;
        range.end = total_length;
    }
    // Also catches a start past the end and reversed ranges. length() relies on this, as its
    // unsigned subtraction would wrap.
    if (range.start >= range.end) return invalid_byte_range(range.start, range.end);
    return range;
}

}  // namespace veyo::video_server
