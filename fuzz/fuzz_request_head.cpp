// The first bytes a client sends to the loopback server, as one read holds them.
//
// What must hold: the head's lines, joined again at line feeds, are the bytes with each
// CR LF made a lone LF, and a field's name is the line up to its first colon; a request
// that is taken has a method that is an HTTP token, a path with no white space in it, and
// a Range value trimmed at both ends; the range then parses or is refused without harm.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/http_head.h"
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

void check_head_lines(std::string_view bytes) {
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) plain += bytes[i];
    std::string joined;
    veyo::HeadLines lines(bytes);
    bool first = true;
    while (const auto line = lines.next()) {
        FUZZ_CHECK(line->find('\n') == std::string_view::npos);
        if (!first) joined += '\n';
        first = false;
        joined.append(*line);
        if (const auto field = veyo::split_header_field(*line)) {
            FUZZ_CHECK(field->name.find(':') == std::string_view::npos);
            FUZZ_CHECK(line->substr(0, field->name.size() + 1) == std::string(field->name) + ":");
            FUZZ_CHECK(veyo::trim_http_space(field->value) == field->value);
        } else {
            FUZZ_CHECK(line->find(':') == std::string_view::npos);
        }
    }
    FUZZ_CHECK(!first);
    FUZZ_CHECK(joined == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_head_lines(bytes);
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
