#include "video_server/http_wire.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "common/ascii.h"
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
    static constexpr std::array<std::pair<std::uint16_t, std::string_view>, 62> kPhrases{{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    }};
    for (const auto& [code, phrase] : kPhrases)
        if (code == status) return phrase;
    return std::nullopt;
}

Result<OfflineRequest> parse_request_head(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    std::string_view rest = text;

    auto next_line = [&rest]() {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        return std::pair{line, lf != std::string_view::npos};
    };

    auto [request_line, more] = next_line();
    const auto pieces = split_unicode_whitespace(request_line);
    if (pieces.empty()) return Err("Missing HTTP method");
    if (pieces.size() < 2) return Err("Missing HTTP path");

    std::optional<std::string> range;
    while (more) {
        auto [line, had_lf] = next_line();
        more = had_lf;
        if (line.empty()) break;
        if (line.size() < 6) continue;
        if (line.starts_with("Range:") || line.starts_with("range:"))
            range = std::string(trim_unicode_whitespace(line.substr(6)));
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
