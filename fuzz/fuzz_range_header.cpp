// The Range header value as the media element (or anyone on the loopback port) sends it,
// against files of several sizes.
//
// What must hold: a range that is accepted lies inside the file and is not empty, and the
// Content-Range built from it names exactly that range; no header is no range at all.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    for (const std::uint64_t total : kSizes) {
        auto whole = veyo::video_server::parse_range_header(std::nullopt, total);
        FUZZ_CHECK(whole.ok() && whole->start == 0 && whole->end == total);

        auto range = veyo::video_server::parse_range_header(value, total);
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
