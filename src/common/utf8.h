#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veyo {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Turns bytes into UTF-8 text; each maximal ill-formed subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The Unicode White_Space property: the ASCII space controls, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_whitespace(char32_t code_point);

// Removes White_Space characters from both ends; ill-formed bytes at an end stop the trim.
std::string_view trim_unicode_whitespace(std::string_view text);

// Splits at runs of White_Space; white space at either end yields no piece.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value past U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Reads the well-formed sequence at `pos`: returns its length and sets `code_point`, or returns
// 0 when the bytes there are ill-formed (then `code_point` is unspecified).
std::size_t decode_utf8_at(std::string_view bytes, std::size_t pos, char32_t& code_point);

}  // namespace veyo
