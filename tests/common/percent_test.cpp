/*
 * Fixes the exact output of percent encoding for one path segment and of decoding, then checks
 * that decoding restores what encoding changed.
 */
#include "common/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace veyo {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEscapesEverythingElseAsUpperHex) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"s p", "s%20p"},
        {"a\\b", "a%5Cb"},
        {"a/b", "a%2Fb"},
        {"\xC3\xA0.html", "%C3%A0.html"},  // à
        {"b\xC3\xA0i h\xE1\xBB\x8D"        // "bài học"
         "c",
         "b%C3%A0i%20h%E1%BB%8Dc"},
        {"%?#&=+", "%25%3F%23%26%3D%2B"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_encode_segment(c.in), c.out) << c.in;
}

// In "%%41" the first percent sign has no two hex digits after it, so it is copied and scanning
// goes on with the next byte, where %41 gives A.
TEST(PercentDecode, DecodesOnceAndCopiesMalformedEscapes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"s%20p/%C3%A0.html", "s p/\xC3\xA0.html"},
        {"%2e%2E", ".."},
        {"a%zz.html", "a%zz.html"},
        {"a%4", "a%4"},
        {"%", "%"},
        {"%%41", "%A"},
        {"%2541", "%41"},  // decoded once only
        {"%00", std::string("\0", 1)},
        {"%ff", "\xff"},
        {"no escapes", "no escapes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

// All 256 byte values go through in one string, NUL and the percent sign among them, so a byte
// left unescaped but changed by the decoder would show here.
TEST(Percent, DecodeUndoesEncodeForAnyBytes) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(percent_decode(percent_encode_segment(all)), all);
}

}  // namespace
}  // namespace veyo
