#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small text rules of the offline content server. Inputs are raw bytes that are
// usually, but not always, UTF-8.
namespace veyo::video_server {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Drops Unicode White_Space at both ends; bytes that are not valid UTF-8 are never
// white space and stop the trim.
std::string_view trim_white_space(std::string_view text);

// UTF-8 with every invalid sequence (each maximal ill-formed subpart) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

struct CodePoint {
    char32_t cp;
    size_t length;
};
// The code point starting at text[i]; an invalid sequence yields U+FFFD for its maximal
// ill-formed subpart (at least one byte).
CodePoint next_code_point(std::string_view text, size_t i);

// A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace veyo::video_server
