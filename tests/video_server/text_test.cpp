/*
 * Checks trimming and UTF-8 repair on raw byte strings, with escapes spelling out both valid and
 * broken sequences.
 */
#include "video_server/text.h"

#include <gtest/gtest.h>

namespace veyo::video_server {
namespace {

TEST(TrimWhiteSpace, UnicodeWhiteSpaceOnlyAtBothEnds) {
    EXPECT_EQ(trim_white_space(" \t\n\v\f\r a b \r\n"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\x85\xC2\xA0x\xE2\x80\xA8\xE3\x80\x80"), "x");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "x"),
              "\xE2\x80\x8B"
              "x");  // ZWSP is not
    EXPECT_EQ(trim_white_space("   "), "");
    // A lone A0 byte is not U+00A0, so trimming stops there and the inner spaces stay.
    EXPECT_EQ(trim_white_space("\xA0 x \xC2"), "\xA0 x \xC2");  // broken bytes stop it
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
    EXPECT_EQ(utf8_lossy("plain \xC3\xA0"), "plain \xC3\xA0");
    // The literal is split because "b" is a hex digit and would join the \xFF escape.
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8_lossy("\xE1\x80"), "\xEF\xBF\xBD");  // truncated: one U+FFFD
    EXPECT_EQ(utf8_lossy("\xE1\x80x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    // Each of the four bytes becomes a three-byte U+FFFD, hence 12.
    EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80").size(), 12u);                          // > U+10FFFF
    // The explicit length keeps the embedded NUL, where a plain literal would end.
    EXPECT_EQ(utf8_lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace veyo::video_server
