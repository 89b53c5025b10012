/*
 * Checks address matching in two stages: a pattern and a URL are each parsed into parts, then
 * compared part by part. A URL that fails to parse never reaches the comparison, and url_in_scope
 * treats it as out of scope. The last test covers the simpler glob used on plain names.
 */
#include "platform/shell/url_pattern.h"

#include <gtest/gtest.h>

namespace veyo::shell {
namespace {

// The host is compared without regard to case, and a missing port equals the scheme's default, so
// :443 matches an https pattern without a port while :8443 does not. "*.example.vn" needs a real
// label in front: a.b.example.vn matches, but example.vn and badexample.vn do not. An allowed host
// name found in the path, or as the front of a longer host, does not count.
TEST(UrlPattern, MatchesByPart) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    const Case cases[] = {
        {"https://api.example.vn/**", "https://api.example.vn/api/v1/lessons?grade=1", true},
        {"https://api.example.vn/**", "https://API.Example.VN/", true},
        {"https://api.example.vn/**", "https://api.example.vn", true},
        {"https://api.example.vn/**", "https://api.example.vn:443/x", true},
        {"https://api.example.vn/**", "https://api.example.vn:8443/x", false},
        {"https://api.example.vn/**", "http://api.example.vn/x", false},
        {"https://api.example.vn/**", "https://api.example.vn.evil.com/x", false},
        {"https://api.example.vn/**", "https://evil.com/api.example.vn/", false},
        {"https://*.example.vn/**", "https://a.b.example.vn/x", true},
        {"https://*.example.vn/**", "https://example.vn/x", false},
        {"https://*.example.vn/**", "https://badexample.vn/x", false},
        {"http://127.0.0.1:*/**", "http://127.0.0.1:8787/api", true},
        {"http://127.0.0.1:*/**", "http://127.0.0.1/api", true},
        {"http://127.0.0.1:8787/**", "http://127.0.0.1:8788/api", false},
        {"http://*", "http://anything.example/path?q", true},
        {"https://*", "http://anything.example/", false},
        {"mailto:*", "mailto:hotro@orvane.vn", true},
        {"tel:*", "tel:19006868", true},
        {"mailto:*", "tel:19006868", false},
        {"https://x.vn/a/*", "https://x.vn/a/b/c", true},
        {"https://x.vn/a/*", "https://x.vn/b", false},
    };
    for (const auto& c : cases) {
        auto p = parse_url_pattern(c.pattern);
        // Both parses are asserted before use, because url_matches takes the dereferenced values.
        ASSERT_TRUE(p) << c.pattern;
        auto u = parse_url(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(url_matches(*p, *u), c.match) << c.pattern << " vs " << c.url;
    }
}

TEST(UrlPattern, RefusesUrlsThatCouldFoolTheCheck) {
    // Each entry breaks one rule: user info before the host, a backslash, a space or tab, an empty
    // host, no scheme, a port above 65535, a letter in the port, a scheme starting with a digit,
    // or an escaped dot in the host.
    for (const char* url :
         {"https://api.example.vn@evil.com/", "https://evil.com\\@api.example.vn/",
          "https://api.example.vn /", "https://api.exa\tmple.vn/", "https:///path", "nocolon",
          "https://api.example.vn:99999/", "https://api.example.vn:8o/", "1http://x/",
          "https://api%2eexample.vn/"}) {
        EXPECT_FALSE(parse_url(url)) << url;
    }
    std::vector<UrlPattern> allow{*parse_url_pattern("https://api.example.vn/**")};
    // The text starts with the allowed host, but the part before @ is user info and the real host
    // is evil.com.
    EXPECT_FALSE(url_in_scope(allow, {}, "https://api.example.vn@evil.com/"));
    std::vector<UrlPattern> deny{*parse_url_pattern("https://api.example.vn/private/**")};
    // This URL matches both lists, and deny wins. The next one matches only the allow list and
    // passes.
    EXPECT_FALSE(url_in_scope(allow, deny, "https://api.example.vn/private/x"));
    EXPECT_TRUE(url_in_scope(allow, deny, "https://api.example.vn/public/x"));
}

// The pattern has to cover the whole name, so "main" rejects both "main2" and "mai". A star may
// stand for nothing, which is why "*" matches the empty string.
TEST(UrlPattern, GlobsWindowNames) {
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_FALSE(glob_match("main", "mai"));
    EXPECT_TRUE(glob_match("ma*", "main"));
    EXPECT_TRUE(glob_match("*", ""));
}

}  // namespace
}  // namespace veyo::shell
