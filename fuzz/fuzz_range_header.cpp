// The Range header value as the media element (or anyone on the loopback port) sends it,
// against files of several sizes.
//
// What must hold: a range that is accepted lies inside the file and is not empty, and the
// Content-Range built from it names exactly that range; no header is no range at all; a
// plain "bytes=A-B", "bytes=A-" or "bytes=-N" selects exactly the bytes it names.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "video_server/byte_range.h"
#include "video_server/response.h"

namespace {

constexpr std::uint64_t kSizes[] = {0, 1, 2, 100, 4096, 1ull << 32, UINT64_MAX - 1, UINT64_MAX};

std::string header_value(const veyo::video_server::OfflineResponse& response,
                         std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return {};
}

std::optional<std::uint64_t> plain_number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The range a plain single-range header names, worked out on its own; nullopt when the
// header is not of that plain form, a range of start == end when nothing is selected.
std::optional<veyo::video_server::ByteRange> plain_range(std::string_view value,
                                                         std::uint64_t total) {
    if (!value.starts_with("bytes=")) return std::nullopt;
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view from = value.substr(0, dash), to = value.substr(dash + 1);
    if (from.empty()) {
        const auto suffix = plain_number(to);
        if (!suffix) return std::nullopt;
        return veyo::video_server::ByteRange{total - std::min(*suffix, total), total};
    }
    const auto start = plain_number(from);
    if (!start) return std::nullopt;
    if (to.empty()) return veyo::video_server::ByteRange{*start, std::max(*start, total)};
    const auto last = plain_number(to);
    if (!last) return std::nullopt;
    const std::uint64_t end = *last < total ? *last + 1 : total;
    return veyo::video_server::ByteRange{*start, std::max(*start, end)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    for (const std::uint64_t total : kSizes) {
        auto whole = veyo::video_server::parse_range_header(std::nullopt, total);
        FUZZ_CHECK(whole.ok() && whole->start == 0 && whole->end == total);

        auto range = veyo::video_server::parse_range_header(value, total);
        if (const auto expected = plain_range(value, total)) {
            if (expected->start < expected->end) {
                FUZZ_CHECK(range && *range == *expected);
            } else {
                FUZZ_CHECK(!range);
            }
        }
        if (!range) {
            FUZZ_CHECK(!range.error().empty());
            continue;
        }
        FUZZ_CHECK(range->start < range->end);
        FUZZ_CHECK(range->end <= total);

        const auto response = veyo::video_server::build_partial_response(
            "video/mp4", range->start, range->end, total, std::string());
        FUZZ_CHECK(response.status == 206);
        FUZZ_CHECK(header_value(response, "content-range") ==
                   "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end - 1) +
                       "/" + std::to_string(total));
    }
    return 0;
}
