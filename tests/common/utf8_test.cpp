/*
 * Drives the UTF-8 and JSON text helpers, mostly through tables of byte strings. Two parameterized
 * suites run one test per row, for validation with lossy decoding and for trimming; plain tests
 * cover the whitespace set, splitting, code point encoding and JSON output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/utf8.h"

namespace veyo {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string lossy;  // what lossy decoding gives
};

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

// The last check validates the decoded text itself, so lossy output must be well formed even for
// rows whose input is not.
TEST_P(Utf8Table, ValidationAndLossyDecoding) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes)));
}

// Must stay above the table: both are set up at run time in order of definition, and the rows
// build their expected text from R.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// An ill-formed sequence gives one U+FFFD for each maximal part that could have begun a valid one.
// E0 must be followed by A0 to BF, so in E0 80 AF each byte stands alone and gives three; E1 80 is
// a valid beginning, so it gives one.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", true, ""},
    {"ascii", "abc", true, "abc"},
    {"vietnamese", "Tiếng Việt", true, "Tiếng Việt"},
    {"four_byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"nul_is_valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"max_code_point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"lone_continuation", "a\x80z", false, "a" + R + "z"},
    {"invalid_lead", "\xFF", false, R},
    {"overlong_two_byte", "\xC0\xAF", false, R + R},
    {"overlong_three_byte", "\xE0\x80\xAF", false, R + R + R},
    {"surrogate", "\xED\xA0\x80", false, R + R + R},
    {"past_max", "\xF4\x90\x80\x80", false, R + R + R + R},
    // A truncated sequence is one maximal subpart: one replacement, and the next byte survives.
    {"truncated_three_byte", "\xE1\x80z", false, R + "z"},
    {"truncated_four_byte_at_end", "ok\xF0\x9F\x98", false, "ok" + R},
    {"two_truncations", "\xE1\x80\xE2\x82", false, R + R},
};

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Table, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeWhitespace, PropertyMembers) {
    const std::vector<char32_t> members = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                           0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                           0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : members)
        EXPECT_TRUE(is_unicode_whitespace(c)) << std::hex << static_cast<unsigned>(c);
    // Look-alikes that are not White_Space.
    for (char32_t c : {0x08, 0x1C, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x41}) {
        EXPECT_FALSE(is_unicode_whitespace(c)) << std::hex << static_cast<unsigned>(c);
    }
}

struct TrimCase {
    const char* name;
    std::string input;
    std::string trimmed;
};

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, TrimsBothEnds) {
    EXPECT_EQ(trim_unicode_whitespace(GetParam().input), GetParam().trimmed);
}

// Trimming works on whole code points: C2 A0 is a no-break space and goes, but a lone A0 is
// ill-formed and stops the scan.
const TrimCase kTrimCases[] = {
    {"empty", "", ""},
    {"only_spaces", " \t\r\n\v\f", ""},
    {"ascii", "  lesson-1 \n", "lesson-1"},
    {"inner_space_kept", " a b ", "a b"},
    {"nbsp_and_ideographic", "\xC2\xA0\xE3\x80\x80id\xE3\x80\x80\xC2\xA0", "id"},
    {"line_separator_and_nel", "\xE2\x80\xA8x\xC2\x85", "x"},
    {"zero_width_space_is_kept", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
    {"bom_is_kept", "\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
    {"vietnamese_kept", " Bài ", "Bài"},
    {"ill_formed_end_stops_trim", " x\xA0 ", "x\xA0"},
    {"ill_formed_start_stops_trim", " \xC2 x", "\xC2 x"},
};

INSTANTIATE_TEST_SUITE_P(Table, TrimTable, ::testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeWhitespace, SplitsAtRuns) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_unicode_whitespace("GET /t/abc HTTP/1.1"), (V{"GET", "/t/abc", "HTTP/1.1"}));
    EXPECT_EQ(split_unicode_whitespace("  GET\t\x0B /x\xC2\xA0\xE2\x80\x83y  "),
              (V{"GET", "/x", "y"}));
    EXPECT_EQ(split_unicode_whitespace(" \t "), V{});
    EXPECT_EQ(split_unicode_whitespace("a\xFF b"), (V{"a\xFF", "b"}));
}

TEST(Utf8Encode, AppendsCodePoints) {
    std::string out;
    // D800 is a surrogate and 110000 lies past the last code point 10FFFF; each appends U+FFFD.
    for (char32_t c : {0x41, 0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000})
        append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + R + R);
}

TEST(JsonText, CompactDumpAndQuote) {
    nlohmann::ordered_json j = {{"b", 1}, {"a", "Tiếng\n\"x\""}};
    auto text = dump_json_compact(j);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"b":1,"a":"Tiếng\n\"x\""})");
    // A lone C3 makes the dump fail, whereas json_quote below replaces an ill-formed byte with
    // U+FFFD and still returns text.
    EXPECT_FALSE(dump_json_compact(nlohmann::ordered_json("bad\xC3")).ok());
    EXPECT_EQ(json_quote("a\"\xFF"), "\"a\\\"" + R + "\"");
}

}  // namespace
}  // namespace veyo
