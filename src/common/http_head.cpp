/*
 * Takes an HTTP head apart into lines and fields, and supplies the reason phrase for a status
 * code. Lines come one at a time from HeadLines, and split_header_field divides such a line at its
 * colon and trims the value with trim_http_space. Lines, names and values are views, so the text
 * they came from must outlive them.
 */
#include "common/http_head.h"

#include <array>
#include <utility>

namespace veyo {

// Each call cuts one line off the front of rest_. "a\r\nb" gives "a", then "b", then none.
std::optional<std::string_view> HeadLines::next() {
    if (done_) return std::nullopt;
    const size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
        // An empty rest_ can't mark the end by itself: after "a\n" it is empty while one last
        // empty line is still due.
        done_ = true;
        return std::exchange(rest_, std::string_view());
    }
    std::string_view line = rest_.substr(0, lf);
    rest_.remove_prefix(lf + 1);
    // Removes a single carriage return, so "a\r\r\n" gives "a\r".
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Text of nothing but spaces and tabs becomes empty. Other white space, a carriage return
// included, stays.
std::string_view trim_http_space(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<HeaderField> split_header_field(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Only the first colon divides, so "Host: a:80" has the value "a:80". With the colon last,
    // substr starts at the very end, which is allowed, and the value is empty.
    return HeaderField{line.substr(0, colon), trim_http_space(line.substr(colon + 1))};
}

std::optional<std::string_view> http_reason_phrase(long status) {
    // The size must match the number of rows. With fewer rows the spare entries would be
    // zero-filled, and status 0 would find an empty phrase instead of none.
    static constexpr std::array<std::pair<long, std::string_view>, 62> kPhrases{{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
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

}  // namespace veyo
