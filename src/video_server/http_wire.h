#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "video_server/request.h"
#include "video_server/response.h"

// The loopback server's minimal HTTP/1.1, apart from any socket.
namespace veyo::video_server {

std::optional<std::string_view> reason_phrase(std::uint16_t status);

// The request as far as the first read holds it: method, raw target, and the last
// "Range:"/"range:" line before the first empty line. No other header is looked at.
// Fails with "Missing HTTP method" or "Missing HTTP path" (the connection then gets
// no answer).
Result<OfflineRequest> parse_request_head(std::string_view bytes);

// Status line, the response's headers whose values are printable ASCII or tab (others
// are left out), then "Connection: close" and the empty line. Never a Content-Length
// of its own.
std::string encode_response_head(const OfflineResponse& response);

}  // namespace veyo::video_server
