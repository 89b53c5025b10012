#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veyo::shell {

// The parts of an absolute URL that scope checks look at. Scheme and host are lower case;
// `port` is empty when the URL names none; `path` holds the path and the query.
struct UrlParts {
    std::string scheme;
    bool has_authority = false;  // "scheme://..." rather than "mailto:..."
    std::string host;
    std::string port;
    std::string path;
    std::string opaque;  // everything after "scheme:" when there is no authority
};

// Strict parser for absolute URLs. Refuses what a scope check cannot judge safely:
// user info, control characters, blanks, backslashes and malformed ports.
std::optional<UrlParts> parse_url(std::string_view url);

// A scope pattern such as "https://*.example.com/**", "http://127.0.0.1:*/**" or "mailto:*".
// `*` stands for any run of characters within its part; a host "*.d" admits every host
// ending in ".d"; the path "/**" admits any path and query; a pattern without a port
// admits only the scheme's default port.
struct UrlPattern {
    std::string text;
    UrlParts parts;
};

std::optional<UrlPattern> parse_url_pattern(std::string_view pattern);
bool url_matches(const UrlPattern& pattern, const UrlParts& url);

// True when `url` parses and matches one of `allow` and none of `deny`.
bool url_in_scope(const std::vector<UrlPattern>& allow, const std::vector<UrlPattern>& deny,
                  std::string_view url);
bool url_in_scope(const std::vector<UrlPattern>& allow, const std::vector<UrlPattern>& deny,
                  const UrlParts& url);

// Matches `text` against a glob where `*` is any run of characters (window names).
bool glob_match(std::string_view glob, std::string_view text);

}  // namespace veyo::shell
