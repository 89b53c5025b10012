// The first bytes a client sends to the loopback server, as one read holds them.
//
// What must hold: a request that is taken has a method that is an HTTP token, a path with
// no white space in it, and a Range value trimmed at both ends; the range then parses or
// is refused without harm.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/utf8.h"
#include "video_server/byte_range.h"
#include "video_server/http_wire.h"

namespace {

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool has_whitespace(std::string_view text) {
    return veyo::split_unicode_whitespace(text).size() != 1 || text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto request = veyo::video_server::parse_request_head(bytes);
    if (!request) {
        FUZZ_CHECK(request.error() == "Missing HTTP method" ||
                   request.error() == "Missing HTTP path");
        return 0;
    }
    FUZZ_CHECK(!request->method.empty());
    FUZZ_CHECK(std::all_of(request->method.begin(), request->method.end(), is_tchar));
    FUZZ_CHECK(veyo::is_valid_utf8(request->path));
    FUZZ_CHECK(!has_whitespace(request->path));
    if (request->range) {
        const std::string& range = *request->range;
        FUZZ_CHECK(veyo::trim_unicode_whitespace(range) == range);
        auto parsed = veyo::video_server::parse_range_header(range, 1000);
        if (parsed) FUZZ_CHECK(parsed->start < parsed->end && parsed->end <= 1000);
    }
    return 0;
}
