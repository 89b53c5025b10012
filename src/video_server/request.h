#pragma once

#include <optional>
#include <string>

namespace veyo::video_server {

// One request to the offline content server, from either road.
struct OfflineRequest {
    std::string method;  // "GET", "HEAD", "OPTIONS", ... or an extension token as sent
    std::string path;    // percent-escapes undecoded; the loopback road keeps any query
    std::optional<std::string> range;  // an empty value counts as present
};

}  // namespace veyo::video_server
