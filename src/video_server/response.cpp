/*
 * Builds complete answers (status, headers, body) for a transport to encode and send. All of them
 * begin with the same CORS headers and append their own, so header order is the order of the calls
 * here. Where a Content-Length is sent, it is worked out here and not by the loopback encoder, so
 * it has to agree with the body handed over.
 */
#include "video_server/response.h"

#include <algorithm>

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

}  // namespace

std::uint64_t body_length(const ResponseBody& body) {
    if (const auto* bytes = std::get_if<std::string>(&body)) return bytes->size();
    return std::get<FileBody>(body).length;
}

OfflineResponse build_full_response(std::string_view content_type, std::uint64_t total_length,
                                    ResponseBody body) {
    Headers h = cors_headers();
    h.emplace_back("content-type", std::string(content_type));
    // The smaller value wins: a total of 1000 with a 600-byte body declares 600, so the client
    // does not wait for bytes that never come.
    h.emplace_back("content-length", std::to_string(std::min(total_length, body_length(body))));
    add_file_tail(h);
    return {200, std::move(h), std::move(body)};
}

OfflineResponse build_head_response(std::string_view content_type, std::uint64_t total_length) {
    Headers h = cors_headers();
    h.emplace_back("content-type", std::string(content_type));
    // The length a GET would announce, although the body stays empty; HTTP allows this mismatch
    // for HEAD.
    h.emplace_back("content-length", std::to_string(total_length));
    add_file_tail(h);
    return {200, std::move(h), std::string()};
}

OfflineResponse build_partial_response(std::string_view content_type, std::uint64_t start,
                                       std::uint64_t end, std::uint64_t total_length,
                                       ResponseBody body) {
    Headers h = cors_headers();
    h.emplace_back("content-type", std::string(content_type));
    // `end` is exclusive but the header's last position is inclusive: start 0, end 500, total 1000
    // gives "bytes 0-499/1000". An `end` of 0 is written as 0, since subtracting 1 would wrap the
    // unsigned value.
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
    // Matching is case-sensitive and the first hit wins: "Bad Request: not found" gives 404,
    // because the 400 test comes last and looks only at the start. Text that matches nothing stays
    // 500.
    if (has("Forbidden")) {
        status = 403;
    } else if (has("not found") || has("Bundle file not") || has("not registered")) {
        status = 404;
    } else if (text.size() >= 11 && text.starts_with("Bad Request")) {
        status = 400;
    }
    return build_status_response(status);
}

}  // namespace veyo::video_server
