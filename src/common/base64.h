#pragma once

// Base64 of RFC 4648: one encoder and one strict decoder for every user in the program.

#include <optional>
#include <string>
#include <string_view>

namespace veyo {

enum class Base64Alphabet { Standard, UrlSafe };
enum class Base64Padding { Required, Forbidden };

// The standard alphabet with padding.
std::string base64_encode(std::string_view bytes);

// Strict: only the alphabet's characters, the padding exactly as `padding` says, and no
// stray bits in the last character. None for anything else.
std::optional<std::string> base64_decode(std::string_view text,
                                         Base64Alphabet alphabet = Base64Alphabet::Standard,
                                         Base64Padding padding = Base64Padding::Required);

}  // namespace veyo
