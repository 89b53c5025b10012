/*
 * Decides whether a URL falls within lists of allowed and denied patterns. URLs and patterns pass
 * through one splitter, so both are cut and lower-cased alike before they are compared part by
 * part. Pattern mode differs in admitting wildcards in host and port and in keeping a default port
 * as written. A scope check parses the URL, tries the deny list and then the allow list, and no
 * state is kept between calls.
 */
#include "platform/shell/url_pattern.h"

#include <algorithm>
#include <cctype>

#include "common/ascii.h"

namespace veyo::shell {
namespace {

// The casts to unsigned char matter, since the character tests are undefined for negative values.
bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// An empty result means the scheme has no known default, so a pattern without a port then matches
// only URLs that name none.
std::string default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return "";
}

// Shared by URLs and patterns; `pattern` admits '*' in host and port.
std::optional<UrlParts> split(std::string_view text, bool pattern) {
    // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count
    // as control characters.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    UrlParts parts;
    parts.scheme = ascii_lower(text.substr(0, colon));
    if (!valid_scheme(parts.scheme)) return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    // Without "//" the rest is kept as it stands, case and fragment included, and none of the host
    // or port checks below apply.
    if (rest.substr(0, 2) != "//") {
        parts.opaque = std::string(rest);
        return parts;
    }
    parts.has_authority = true;
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? "" : rest.substr(end);
    // A fragment never reaches a server; scopes ignore it.
    auto hash = tail.find('#');
    if (hash != std::string_view::npos) tail = tail.substr(0, hash);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    // An address in brackets holds colons itself, so the port is looked for after the closing
    // bracket: "[::1]:8080" gives host "[::1]" and port "8080".
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = ascii_lower(host.substr(0, close + 1));
        std::string_view after = host.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            parts.port = std::string(after.substr(1));
        }
    } else {
        auto pc = host.rfind(':');
        if (pc != std::string_view::npos) {
            parts.port = std::string(host.substr(pc + 1));
            host = host.substr(0, pc);
        }
        parts.host = ascii_lower(host);
    }
    if (parts.host.empty()) return std::nullopt;
    if (!pattern && parts.host.find('*') != std::string::npos) return std::nullopt;
    for (char c : parts.host) {
        if (c == '%' || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' || c == '{' ||
            c == '|' || c == '}')
            return std::nullopt;
    }
    if (!parts.port.empty() && !(pattern && parts.port == "*")) {
        // The limit of five digits also keeps stoul within its range, so it cannot throw. "00080"
        // becomes "80", while "000080" is refused for its length.
        if (parts.port.size() > 5 || !std::all_of(parts.port.begin(), parts.port.end(),
                                                  [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        // Leading zeros and out-of-range ports are normalised or refused.
        unsigned long n = std::stoul(parts.port);
        if (n > 65535) return std::nullopt;
        parts.port = std::to_string(n);
    }
    // Only URLs drop a default port. Patterns keep theirs, and url_matches fills in the missing
    // side when comparing.
    if (!pattern && !parts.port.empty() && parts.port == default_port(parts.scheme)) {
        parts.port.clear();
    }
    parts.path = tail.empty() ? "/" : std::string(tail);
    // A query directly after the host gets the root path, so "?x=1" becomes "/?x=1" and path globs
    // can rely on a leading slash.
    if (parts.path.front() == '?') parts.path = "/" + parts.path;
    return parts;
}

// Only the latest star is remembered, because earlier ones have already matched as early as
// possible. For "a*c" against "abcc", the star first takes nothing, then "b", then "bc", and the
// last "c" ends both strings.
bool glob(std::string_view g, std::string_view t) {
    // Iterative wildcard match with backtracking to the last '*'.
    size_t gi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        if (gi < g.size() && g[gi] == '*') {
            star = gi++;
            mark = ti;
        } else if (gi < g.size() && g[gi] == t[ti]) {
            ++gi;
            ++ti;
        } else if (star != std::string_view::npos) {
            gi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" also accepts "a".
    while (gi < g.size() && g[gi] == '*')
        ++gi;
    return gi == g.size();
}

bool host_matches(const std::string& pattern, const std::string& host) {
    if (pattern == "*") return true;
    if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.') {
        std::string_view suffix(pattern);
        suffix.remove_prefix(1);  // ".domain"
        // The suffix keeps its dot and the host must be longer than it. "*.example.com" thus
        // admits "a.b.example.com" but neither "example.com" nor "badexample.com".
        return host.size() > suffix.size() && host.ends_with(suffix) &&
               glob(suffix, std::string_view(host).substr(host.size() - suffix.size()));
    }
    return glob(pattern, host);
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
    return split(url, false);
}

std::optional<UrlPattern> parse_url_pattern(std::string_view pattern) {
    auto parts = split(pattern, true);
    if (!parts) return std::nullopt;
    return UrlPattern{std::string(pattern), std::move(*parts)};
}

bool url_matches(const UrlPattern& pattern, const UrlParts& url) {
    const UrlParts& p = pattern.parts;
    if (p.scheme != url.scheme) return false;
    if (!p.has_authority) {
        // A pattern such as "https:*" admits every parsed URL of its scheme, while any other
        // pattern without "//" matches only URLs without it.
        if (url.has_authority) return p.opaque == "*";
        return glob(p.opaque, url.opaque);
    }
    if (!url.has_authority) return false;
    // "scheme://*" admits every URL of that scheme.
    if (p.host == "*" && p.port.empty() && p.path == "/" && pattern.text.ends_with("://*")) {
        return true;
    }
    if (!host_matches(p.host, url.host)) return false;
    if (p.port != "*") {
        std::string want = p.port.empty() ? default_port(p.scheme) : p.port;
        std::string have = url.port.empty() ? default_port(url.scheme) : url.port;
        if (want != have) return false;
    }
    if (p.path == "/**") return true;
    return glob(p.path, url.path);
}

bool url_in_scope(const std::vector<UrlPattern>& allow, const std::vector<UrlPattern>& deny,
                  const UrlParts& url) {
    // Deny comes first, so a URL on both lists is refused. An empty allow list admits nothing.
    for (const auto& d : deny) {
        if (url_matches(d, url)) return false;
    }
    for (const auto& a : allow) {
        if (url_matches(a, url)) return true;
    }
    return false;
}

bool url_in_scope(const std::vector<UrlPattern>& allow, const std::vector<UrlPattern>& deny,
                  std::string_view url) {
    auto parts = parse_url(url);
    // A URL that does not parse is out of scope, whatever the lists hold.
    return parts && url_in_scope(allow, deny, *parts);
}

bool glob_match(std::string_view g, std::string_view text) {
    return glob(g, text);
}

}  // namespace veyo::shell
