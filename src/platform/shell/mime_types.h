#pragma once

#include <string>
#include <string_view>

namespace veyo::shell {

// The content type the app and asset schemes answer a file with, by its extension
// (exact, lower case); application/octet-stream for anything else.
std::string mime_type_for(std::string_view path);

}  // namespace veyo::shell
