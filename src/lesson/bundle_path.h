#pragma once

#include <string>
#include <string_view>

namespace veyo::lesson {

// A bundle file's path as the manifest and the page compare it: trimmed, without leading
// or trailing slashes, backslashes as slashes.
std::string normalize_bundle_path(std::string_view text);

// The rule that finds a requested path among a bundle's files: equal once normalised,
// A-Z compared without case.
bool same_bundle_path(std::string_view a, std::string_view b);

}  // namespace veyo::lesson
