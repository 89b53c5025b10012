#pragma once

// The custom scheme "veyo-offline": each request becomes an OfflineRequest for the shared
// handler, and its answer (or refusal) a response for the web view.

#include <string>
#include <utility>
#include <vector>

#include "platform/shell/shell.h"
#include "video_server/file_body.h"
#include "video_server/handler.h"
#include "video_server/request.h"

namespace veyo::app {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The path of the URI without query or fragment, escapes undecoded ("/" for an empty
// path after an authority, "" when the URI has neither scheme nor path); the first Range
// header (any case) unless it holds a byte outside tab and 0x20-0x7E.
video_server::OfflineRequest offline_request_from(const std::string& method, const std::string& uri,
                                                  const HeaderList& headers);

// A file slice as a body the web view reads in pieces, from the descriptor the handler
// opened and checked. A read that comes up short fails: the web view must never get a
// torn body under a full length.
shell::SchemeBodyStream file_body_stream(video_server::FileBody body);

// The whole answer to one request: blocking (the handler opens files), never throws, and
// holds at most one piece of a file body in memory however large the file or range.
shell::SchemeResponse answer_offline_scheme_request(const video_server::OfflineServeState& state,
                                                    const shell::SchemeRequest& request);

}  // namespace veyo::app
