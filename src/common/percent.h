#pragma once

#include <string>
#include <string_view>

namespace veyo {

// RFC 3986: the unreserved characters (A-Z a-z 0-9 - . _ ~) stay as they are; every
// other byte of the UTF-8 text becomes "%XX" with upper-case hex digits.
std::string percent_encode_segment(std::string_view text);

// One pass, byte by byte: "%" and two hex digits (either case) become that byte;
// anything else, a lone or malformed "%" included, is copied unchanged. The result is
// raw bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace veyo
