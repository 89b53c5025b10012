#include "common/http_head.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veyo {
namespace {

std::vector<std::string> lines_of(std::string_view head) {
    std::vector<std::string> out;
    HeadLines lines(head);
    while (const auto line = lines.next())
        out.emplace_back(*line);
    return out;
}

TEST(HeadLines, EndAtLineFeedsTakingACarriageReturnBeforeOne) {
    struct Case {
        std::string head;
        std::vector<std::string> lines;
    };
    const std::string long_line(100 * 1024, 'x');
    const Case cases[] = {
        {"", {""}},
        {"\r\n", {"", ""}},
        {"GET / HTTP/1.1\r\nA: 1\r\n\r\n", {"GET / HTTP/1.1", "A: 1", "", ""}},
        {"a\nb\n", {"a", "b", ""}},                // bare line feeds
        {"a\rb\r\n", {"a\rb", ""}},                // a lone CR ends nothing
        {"a\r\r\n", {"a\r", ""}},                  // one CR goes with the LF
        {"a\r\nb: cut sho", {"a", "b: cut sho"}},  // the head was cut mid-line
        {"a\r\nb\r", {"a", "b\r"}},                // the last line keeps its CR
        {"\n\n", {"", "", ""}},                    // empty lines are lines
        {long_line + "\r\n", {long_line, ""}},     // no limit of its own
        {std::string("a\0b\r\n", 5), {std::string("a\0b", 3), ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines_of(c.head), c.lines) << c.head.substr(0, 40);

    HeadLines lines("a");
    EXPECT_EQ(lines.next(), "a");
    EXPECT_EQ(lines.next(), std::nullopt);
    EXPECT_EQ(lines.next(), std::nullopt);
}

TEST(SplitHeaderField, SplitsAtTheFirstColonAndTrimsOnlyTheValue) {
    struct Case {
        std::string line;
        std::optional<std::string> name, value;  // none: not a field
    };
    const Case cases[] = {
        {"Range: bytes=0-", "Range", "bytes=0-"},
        {"range:bytes=0-", "range", "bytes=0-"},  // case as sent
        {"RaNgE:x", "RaNgE", "x"},
        {"Range :x", "Range ", "x"},                         // white space by the name is kept
        {" Range: x", " Range", "x"},                        // a folded line keeps its indent
        {"X: \t a  b \t ", "X", "a  b"},                     // only the ends are trimmed
        {"X:\v a\r", "X", "\v a\r"},                         // space and tab only
        {"Host: 127.0.0.1:8787", "Host", "127.0.0.1:8787"},  // later colons stay in the value
        {"X:", "X", ""},
        {"X: \t ", "X", ""},
        {":", "", ""},
        {": v", "", "v"},
        {"no colon here", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"  \t", std::nullopt, std::nullopt},
        {"caf\xC3\xA9: th\xC3\xA9", "caf\xC3\xA9", "th\xC3\xA9"},  // bytes pass as they are
    };
    for (const auto& c : cases) {
        const auto field = split_header_field(c.line);
        ASSERT_EQ(field.has_value(), c.name.has_value()) << c.line;
        if (!field) continue;
        EXPECT_EQ(field->name, *c.name) << c.line;
        EXPECT_EQ(field->value, *c.value) << c.line;
    }
}

TEST(HttpReasonPhrase, StandardPhrasesOnly) {
    EXPECT_EQ(http_reason_phrase(200), "OK");
    EXPECT_EQ(http_reason_phrase(203), "Non-Authoritative Information");
    EXPECT_EQ(http_reason_phrase(425), "Too Early");
    EXPECT_EQ(http_reason_phrase(511), "Network Authentication Required");
    EXPECT_EQ(http_reason_phrase(299), std::nullopt);
    EXPECT_EQ(http_reason_phrase(-404), std::nullopt);
    EXPECT_EQ(http_reason_phrase(65536 + 200), std::nullopt);
    int known = 0;
    for (long code = 0; code < 1000; ++code)
        known += http_reason_phrase(code).has_value();
    EXPECT_EQ(known, 62);
}

}  // namespace
}  // namespace veyo
