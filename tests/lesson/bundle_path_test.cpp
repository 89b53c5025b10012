/*
 * Pins how bundle paths are brought to one form and how two of them are compared, where ASCII case
 * and edge slashes do not count.
 */
#include "lesson/bundle_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace veyo::lesson {
namespace {

TEST(BundlePath, NormalizeTable) {
    const std::vector<std::pair<std::string, std::string>> normalize = {
        {"  /a/b/  ", "a/b"}, {"//a//", "a"},     {"\\a\\b\\", "/a/b/"},
        {"A\\B", "A/B"},      {"\xC2\xA0x", "x"}, {"///", ""},
    };
    for (const auto& [in, out] : normalize)
        EXPECT_EQ(normalize_bundle_path(in), out) << in;
}

TEST(BundlePath, SameIgnoresCaseOfAsciiLettersOnlyAndTheEdges) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Pages/Index.HTML", "pages/index.html", true},
        {"/a/b/ ", "a\\b", true},
        {"a/b", "a/c", false},
        {"\xC3\x80.html", "\xC3\xA0.html", false},  // only A-Z fold
        {"a/b", "a/b/c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_bundle_path(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace veyo::lesson
