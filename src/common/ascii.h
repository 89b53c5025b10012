#pragma once

#include <string>
#include <string_view>

namespace veyo {

// A-Z to a-z; every other byte unchanged. Header names, manifest keys and extensions
// compare this way.
std::string ascii_lower(std::string_view text);

// Equal when they differ only in the case of A-Z.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace veyo
