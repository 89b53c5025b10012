#pragma once

// The custom scheme "veyo-offline": each request becomes an OfflineRequest for the shared
// handler, and its answer (or refusal) a complete response for the web view.

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "video_server/request.h"
#include "video_server/response.h"

namespace veyo::app {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The path of the URI without query or fragment, escapes undecoded ("/" for an empty
// path after an authority, "" when the URI has neither scheme nor path); the first Range
// header (any case) unless it holds a byte outside tab and 0x20-0x7E.
video_server::OfflineRequest offline_request_from(const std::string& method, const std::string& uri,
                                                  const HeaderList& headers);

// The response's body as bytes, reading a file range when the body is one. A read that
// comes up short fails: the web view must never get a torn body with a full length.
Result<std::string> response_body_bytes(const video_server::ResponseBody& body);

}  // namespace veyo::app
