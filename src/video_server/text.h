#pragma once

#include <string>
#include <string_view>

namespace veyo::video_server {

// A-Z to a-z; every other byte unchanged. Manifest keys and extensions compare this way.
std::string ascii_lower(std::string_view text);

}  // namespace veyo::video_server
