#include "platform/shell/navigation.h"

#include <algorithm>

#include "platform/shell/config.h"

namespace veyo::shell {

std::string origin_of(std::string_view uri) {
    auto parts = parse_url(uri);
    if (!parts || !parts->has_authority) return "";
    std::string out = parts->scheme + "://" + parts->host;
    if (!parts->port.empty()) out += ":" + parts->port;
    return out;
}

bool may_be_top_document(std::string_view uri, const std::vector<std::string>& origins) {
    const std::string origin = origin_of(uri);
    return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

bool may_navigate(std::string_view uri, const std::vector<std::string>& origins) {
    if (may_be_top_document(uri, origins)) return true;
    auto parts = parse_url(uri);
    if (!parts) return false;
    const std::string& s = parts->scheme;
    if (s == "about") return parts->opaque == "srcdoc";
    if (s == "blob" || s == "data" || s == kOfflineScheme || s == kAppScheme || s == "https")
        return true;
    if (s == "http") return parts->host == "127.0.0.1" || parts->host == "localhost";
    return false;
}

bool opener_may_open(const Scope& scope, std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return false;
    const std::string& s = parts->scheme;
    if (s != "http" && s != "https" && s != "mailto" && s != "tel") return false;
    return url_in_scope(scope.allow, scope.deny, *parts);
}

bool WindowPolicy::top_document(const char* uri) const {
    return uri != nullptr && may_be_top_document(uri, origins_);
}

bool WindowPolicy::navigation(const char* uri) const {
    return uri != nullptr && may_navigate(uri, origins_);
}

bool WindowPolicy::opener_allows(std::string_view url) const {
    return opener_may_open(opener_, url);
}

bool WindowPolicy::open_new_window_externally(std::string_view uri, bool user_gesture) const {
    return user_gesture && opener_allows(uri);
}

}  // namespace veyo::shell
