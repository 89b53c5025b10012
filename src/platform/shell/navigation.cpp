/*
 * Decides from a URL's text whether it may become a document or be opened outside. Free functions
 * hold the rules, largely by comparing what origin_of returns with lists of origins; WindowPolicy
 * hands them its stored lists and scope. What no rule admits is refused, except in
 * may_be_frame_document, which refuses only what it recognises as a page's.
 */
#include "platform/shell/navigation.h"

#include <algorithm>

#include "platform/shell/config.h"
#include "platform/shell/machine_names.h"

namespace veyo::shell {

std::string origin_of(std::string_view uri) {
    auto parts = parse_url(uri);
    if (!parts || !parts->has_authority) return "";
    std::string out = parts->scheme + "://" + parts->host;
    if (!parts->port.empty()) out += ":" + parts->port;
    return out;
}

// The match is on exact text, so a list entry must look as origin_of writes it, without a trailing
// slash.
bool may_be_top_document(std::string_view uri, const std::vector<std::string>& origins) {
    const std::string origin = origin_of(uri);
    return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

namespace {

// Names that reach this machine. WebKit hands over addresses in their canonical forms:
// IPv4 dotted, IPv6 compressed (an IPv4-mapped 127.x.y.z as [::ffff:7fxx:yyzz]); a name
// keeps its final dot.
bool is_loopback_host(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    // Digits and dots only, so a name such as "127.example.com" is not taken for an address.
    const bool ipv4 = std::all_of(host.begin(), host.end(),
                                  [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    return host == "localhost" || host.ends_with(".localhost") ||
           (ipv4 && (host.starts_with("127.") || host == "0.0.0.0")) || host == "[::1]" ||
           host == "[::]" || host.starts_with("[::ffff:7f") || host == "[::ffff:0:0]";
}

}  // namespace

bool may_navigate(std::string_view uri, const std::vector<std::string>& origins,
                  const std::vector<std::string>& loopback_origins,
                  const std::vector<std::string>& machine_hosts) {
    // Page origins pass before the scheme rules, so a plain http one need not be in
    // loopback_origins as well.
    if (may_be_top_document(uri, origins)) return true;
    auto parts = parse_url(uri);
    if (!parts) return false;
    const std::string& s = parts->scheme;
    if (s == "about") return parts->opaque == "srcdoc";
    if (s == "blob" || s == "data" || s == kOfflineScheme || s == kAppScheme) return true;
    if (s == "https")
        return !is_loopback_host(parts->host) && !is_machine_host(parts->host, machine_hosts);
    if (s == "http") {
        const std::string origin = origin_of(uri);
        return std::find(loopback_origins.begin(), loopback_origins.end(), origin) !=
               loopback_origins.end();
    }
    return false;
}

bool may_be_frame_document(std::string_view uri, const std::vector<std::string>& origins) {
    // WebKit writes the scheme in lower case; a blob names the origin that made it.
    if (uri.starts_with("blob:")) uri.remove_prefix(5);
    // Tested on the text before origin_of runs, so an app URL without an authority is refused too.
    const std::string app = std::string(kAppScheme) + ":";
    if (uri.starts_with(app)) return false;
    const std::string origin = origin_of(uri);
    return origin.empty() || std::find(origins.begin(), origins.end(), origin) == origins.end();
}

bool opener_may_open(const Scope& scope, std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return false;
    const std::string& s = parts->scheme;
    // Checked before the scope, so no allow pattern can admit another scheme.
    if (s != "http" && s != "https" && s != "mailto" && s != "tel") return false;
    return url_in_scope(scope.allow, scope.deny, *parts);
}

// The null test must come first, since a string_view cannot be made from a null pointer.
bool WindowPolicy::top_document(const char* uri) const {
    return uri != nullptr && may_be_top_document(uri, origins_);
}

bool WindowPolicy::navigation(const char* uri) const {
    return uri != nullptr && may_navigate(uri, origins_, loopback_, machine_);
}

bool WindowPolicy::frame_document(const char* uri) const {
    return uri != nullptr && may_be_frame_document(uri, origins_);
}

bool WindowPolicy::opener_allows(std::string_view url) const {
    return opener_may_open(opener_, url);
}

bool WindowPolicy::open_new_window_externally(std::string_view uri, bool user_gesture) const {
    return user_gesture && opener_allows(uri);
}

}  // namespace veyo::shell
