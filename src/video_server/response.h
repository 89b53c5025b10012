#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "video_server/file_body.h"

namespace veyo::video_server {

// Small bytes held inline, or a slice of an open file streamed by the transport.
using ResponseBody = std::variant<std::string, FileBody>;

std::uint64_t body_length(const ResponseBody& body);

// What both roads (custom scheme, loopback server) send back. Made only by the
// builders below; header names are lower case, in the order the builder adds them.
struct OfflineResponse {
    std::uint16_t status = 500;
    std::vector<std::pair<std::string, std::string>> headers;
    ResponseBody body;
};

OfflineResponse build_full_response(std::string_view content_type, std::uint64_t total_length,
                                    ResponseBody body);
OfflineResponse build_head_response(std::string_view content_type, std::uint64_t total_length);
OfflineResponse build_partial_response(std::string_view content_type, std::uint64_t start,
                                       std::uint64_t end, std::uint64_t total_length,
                                       ResponseBody body);
OfflineResponse build_preflight_response();
OfflineResponse build_status_response(std::uint16_t status);
// The status comes from the words of the text; the text itself is never sent.
OfflineResponse build_error_response(std::string_view error_text);

}  // namespace veyo::video_server
