#include "video_server/http_wire.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/http_head.h"
#include "common/utf8.h"

namespace veyo::video_server {
namespace {

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool printable_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

}  // namespace

std::optional<std::string_view> reason_phrase(std::uint16_t status) {
    // This server has always written 203 without the hyphen; the client's texts keep it.
    if (status == 203) return "Non Authoritative Information";
    return http_reason_phrase(status);
}

Result<OfflineRequest> parse_request_head(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    HeadLines lines(text);

    const auto pieces = split_unicode_whitespace(lines.next().value_or(std::string_view()));
    if (pieces.empty()) return Err("Missing HTTP method");
    if (pieces.size() < 2) return Err("Missing HTTP path");

    // A request's head is read more narrowly than the client reads a response's. It is
    // whatever one read of at most 8,192 bytes held (the caller's buffer is the limit),
    // taken as text, so its white space is Unicode's. Only Range is looked at, and only
    // when its name is written "Range" or "range": no other case, no white space before the
    // colon. A repeated Range replaces the one before (the last wins). A folded line is not
    // joined to the one above; it is skipped like any line that is not a Range field.
    std::optional<std::string> range;
    while (const auto line = lines.next()) {
        if (line->empty()) break;
        const auto field = split_header_field(*line);
        if (field && (field->name == "Range" || field->name == "range"))
            range = std::string(trim_unicode_whitespace(field->value));
    }

    const std::string_view method = pieces[0];
    const bool token = std::all_of(method.begin(), method.end(), is_tchar);
    return OfflineRequest{token ? std::string(method) : std::string("GET"), std::string(pieces[1]),
                          std::move(range)};
}

std::string encode_response_head(const OfflineResponse& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
    head.append(reason_phrase(response.status).value_or("Unknown"));
    head.append("\r\n");
    for (const auto& [name, value] : response.headers) {
        if (!printable_value(value)) continue;
        head.append(ascii_lower(name)).append(": ").append(value).append("\r\n");
    }
    head.append("Connection: close\r\n\r\n");
    return head;
}

}  // namespace veyo::video_server
