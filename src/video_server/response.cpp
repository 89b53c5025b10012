#include "video_server/response.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"
#include "video_server/text.h"

namespace veyo::video_server {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers cors_headers() {
    return {{"access-control-allow-origin", "*"},
            {"access-control-expose-headers",
             "Content-Length, Content-Range, Accept-Ranges, Content-Type"}};
}

void add_file_tail(Headers& h) {
    h.emplace_back("accept-ranges", "bytes");
    h.emplace_back("cache-control", "no-store, no-cache, must-revalidate");
}

// An unsigned 64-bit decimal: an optional single "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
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

std::uint64_t body_length(const ResponseBody& body) {
    if (const auto* bytes = std::get_if<std::string>(&body)) return bytes->size();
    return std::get<FileBody>(body).length;
}

OfflineResponse build_full_response(std::string_view content_type, std::uint64_t total_length,
                                    ResponseBody body) {
    Headers h = cors_headers();
    h.emplace_back("content-type", std::string(content_type));
    h.emplace_back("content-length", std::to_string(std::min(total_length, body_length(body))));
    add_file_tail(h);
    return {200, std::move(h), std::move(body)};
}

OfflineResponse build_head_response(std::string_view content_type, std::uint64_t total_length) {
    Headers h = cors_headers();
    h.emplace_back("content-type", std::string(content_type));
    h.emplace_back("content-length", std::to_string(total_length));
    add_file_tail(h);
    return {200, std::move(h), std::string()};
}

OfflineResponse build_partial_response(std::string_view content_type, std::uint64_t start,
                                       std::uint64_t end, std::uint64_t total_length,
                                       ResponseBody body) {
    Headers h = cors_headers();
    h.emplace_back("content-type", std::string(content_type));
    h.emplace_back("content-range", "bytes " + std::to_string(start) + "-" +
                                        std::to_string(end == 0 ? 0 : end - 1) + "/" +
                                        std::to_string(total_length));
    h.emplace_back("content-length", std::to_string(body_length(body)));
    add_file_tail(h);
    return {206, std::move(h), std::move(body)};
}

OfflineResponse build_preflight_response() {
    Headers h = cors_headers();
    h.emplace_back("access-control-allow-methods", "GET, HEAD, OPTIONS");
    h.emplace_back("access-control-allow-headers", "Range, Content-Type");
    h.emplace_back("access-control-max-age", "86400");
    return {204, std::move(h), std::string()};
}

OfflineResponse build_status_response(std::uint16_t status) {
    return {status, cors_headers(), std::string()};
}

OfflineResponse build_error_response(std::string_view text) {
    auto has = [text](std::string_view word) { return text.find(word) != std::string_view::npos; };
    std::uint16_t status = 500;
    if (has("Forbidden")) {
        status = 403;
    } else if (has("not found") || has("Bundle file not") || has("not registered")) {
        status = 404;
    } else if (text.size() >= 11 && text.starts_with("Bad Request")) {
        status = 400;
    }
    return build_status_response(status);
}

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
        if (!to.empty()) {
            const auto last = parse_u64(to);
            if (!last) return range_error("Invalid Range end", whole);
            // Written so that a last byte of 2^64-1 cannot overflow.
            range.end = *last >= total_length ? total_length : *last + 1;
        }
    } else {
        const auto suffix = parse_u64(to);
        if (!suffix) return range_error("Invalid Range suffix", whole);
        range.start = *suffix > total_length ? 0 : total_length - *suffix;
        range.end = total_length;
    }
    if (range.start >= range.end) return invalid_byte_range(range.start, range.end);
    return range;
}

std::string resolve_content_type(std::string_view stored_type, std::string_view asset_id,
                                 std::optional<std::string_view> file_name) {
    const std::string_view trimmed = trim_unicode_whitespace(stored_type);
    // ASCII lower-casing decides these tests exactly as full Unicode lower-casing would:
    // no other code point lower-cases to a letter of the words looked for.
    const std::string lower = ascii_lower(trimmed);
    for (std::string_view prefix : {"video/", "audio/", "image/", "text/"})
        if (lower.starts_with(prefix)) return std::string(trimmed);
    for (std::string_view word : {"html", "javascript", "json"})
        if (lower.find(word) != std::string::npos) return std::string(trimmed);

    if (file_name) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kByExtension{
            {
                {"mp4", "video/mp4"},   {"m4v", "video/mp4"},  {"mov", "video/quicktime"},
                {"ogv", "video/ogg"},   {"ogg", "video/ogg"},  {"mkv", "video/x-matroska"},
                {"webm", "video/webm"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
                {"png", "image/png"},   {"gif", "image/gif"},  {"svg", "image/svg+xml"},
                {"webp", "image/webp"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
                {"m4a", "audio/mp4"},   {"aac", "audio/aac"},  {"htm", "text/html"},
                {"html", "text/html"},
            }};
        const size_t dot = file_name->rfind('.');
        const std::string ext =
            ascii_lower(dot == std::string_view::npos ? *file_name : file_name->substr(dot + 1));
        for (const auto& [e, type] : kByExtension)
            if (e == ext) return std::string(type);
    }
    if (ascii_lower(asset_id).find("_audio_") != std::string::npos) return "audio/mpeg";
    return std::string(trimmed);
}

}  // namespace veyo::video_server
