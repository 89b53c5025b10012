/*
 * Turns a JSON fetch command into an HTTP request and its answer back into JSON. parse_fetch_args
 * checks the arguments, http_fetch sends the request with curl, and fetch_reply_json packs the
 * result. http_fetch follows redirects itself, with a new curl handle per hop, so that a redirect
 * target passes the scope check before anything is sent to it. One deadline covers all hops
 * together. Transport failures come back as error text, while an HTTP status such as 404 is an
 * ordinary reply.
 */
#include "platform/shell/gtk/http_fetch.h"

#include <curl/curl.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "veyo/build_config.h"

namespace veyo::shell {
namespace {

using nlohmann::ordered_json;
constexpr auto kWholeRequest = std::chrono::seconds(60);
constexpr int kMaxRedirects = 10;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(std::string s) {
    auto a = s.find_first_not_of(" \t\r\n");
    auto b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Hop {
    long status = 0;
    std::string status_text;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// curl may call this many times for one body, so the pieces are appended. Returning any other
// count than size * n would make curl abort the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    static_cast<Hop*>(user)->body.append(data, size * n);
    return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after 100 Continue, say) starts a fresh header list.
        hop->headers.clear();
        auto sp1 = line.find(' ');
        // The reason is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found".
        // A line such as "HTTP/2 200", which carries no reason, gives an empty text.
        auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        hop->status_text = sp2 == std::string::npos ? "" : trim(line.substr(sp2 + 1));
        return size * n;
    }
    // Splits at the first colon, so a value may hold colons of its own. The blank line that ends
    // the headers has none and is skipped. Repeated names stay separate entries, in the order
    // received.
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        hop->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * n;
}

// The proxy the desktop settings give for `url` ("" for a direct connection).
std::string proxy_for(const std::string& url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    std::string out;
    // Only the first proxy of the list is used. A failed lookup returns null and so ends as a
    // direct connection.
    if (proxies && proxies[0] && std::string(proxies[0]) != "direct://") out = proxies[0];
    g_strfreev(proxies);
    if (error) g_error_free(error);
    return out;
}

// Same host as curl will use, so the scope check and the request agree on the URL.
bool curl_agrees(const std::string& url, const UrlParts& parts) {
    CURLU* u = curl_url();
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* host = nullptr;
    char* scheme = nullptr;
    if (ok) ok = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    if (ok) ok = lower(host) == parts.host && lower(scheme) == parts.scheme;
    // The strings belong to the caller and are freed with curl_free, which accepts the null left
    // by a step that failed or never ran.
    curl_free(host);
    curl_free(scheme);
    curl_url_cleanup(u);
    return ok;
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

std::string scope_refusal(const std::string& url) {
    return "url not allowed on the configured scope: " + url;
}

Result<FetchRequest> parse_fetch_args(const std::string& args_json) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next check.
    ordered_json args = ordered_json::parse(args_json, nullptr, false);
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
        return Err("invalid args for command fetch: missing field `url`");
    }
    FetchRequest req;
    req.url = args["url"].get<std::string>();
    if (args.contains("method") && args["method"].is_string()) {
        req.method = args["method"].get<std::string>();
    }
    // The method goes into the request line as it stands, where a space or line break would split
    // that line.
    if (req.method.empty() || req.method.find_first_of(" \t\r\n") != std::string::npos) {
        return Err("invalid args for command fetch: bad method");
    }
    // The methods a page's fetch may never use.
    for (const char* forbidden : {"CONNECT", "TRACE", "TRACK"}) {
        // Compared without regard to case, so "trace" is refused as well as "TRACE".
        if (g_ascii_strcasecmp(req.method.c_str(), forbidden) == 0) {
            return Err("invalid args for command fetch: method " + req.method + " is not allowed");
        }
    }
    if (args.contains("headers") && args["headers"].is_array()) {
        for (const auto& h : args["headers"]) {
            if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) {
                return Err("invalid args for command fetch: headers must be [name, value] pairs");
            }
            std::string name = h[0].get<std::string>();
            std::string value = h[1].get<std::string>();
            // A line break would start another header line, and a colon in the name would move the
            // border between name and value.
            if (name.find_first_of(":\r\n") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos) {
                return Err("invalid args for command fetch: bad header");
            }
            req.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    if (args.contains("body") && args["body"].is_string()) {
        // Set for an empty string too: an empty body is still a body, unlike a missing one.
        req.has_body = true;
        std::string body = args["body"].get<std::string>();
        if (args.value("bodyEncoding", "utf8") == "base64") {
            gsize len = 0;
            guchar* raw = g_base64_decode(body.c_str(), &len);
            // Assigned with its decoded length, because binary data may contain zero bytes.
            req.body.assign(reinterpret_cast<char*>(raw), len);
            g_free(raw);
        } else {
            req.body = std::move(body);
        }
    }
    return req;
}

std::string fetch_reply_json(const FetchReply& reply) {
    ordered_json out;
    out["status"] = reply.status;
    out["statusText"] = reply.status_text;
    out["url"] = reply.url;
    ordered_json headers = ordered_json::array();
    for (const auto& [k, v] : reply.headers) {
        // Header bytes that are not UTF-8 cannot cross as JSON text; such values are rare
        // and are dropped rather than corrupted.
        if (!g_utf8_validate(k.data(), k.size(), nullptr) ||
            !g_utf8_validate(v.data(), v.size(), nullptr))
            continue;
        headers.push_back({k, v});
    }
    out["headers"] = headers;
    // Given a length, the check also fails on zero bytes, so text containing one travels as
    // base64. An empty body passes and stays utf8. Without the check, dump would throw on invalid
    // UTF-8.
    if (g_utf8_validate(reply.body.data(), static_cast<gssize>(reply.body.size()), nullptr)) {
        out["body"] = reply.body;
        out["bodyEncoding"] = "utf8";
    } else {
        gchar* b64 =
            g_base64_encode(reinterpret_cast<const guchar*>(reply.body.data()), reply.body.size());
        out["body"] = b64;
        out["bodyEncoding"] = "base64";
        g_free(b64);
    }
    return out.dump();
}

Result<FetchReply> http_fetch(const FetchRequest& request, const Scope& scope) {
    // Runs once, on the first call, even when several threads arrive together. The outcome is
    // kept, so a failed set-up fails later calls as well.
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!curl_ready) return Err("network error: HTTP client unavailable");
    const auto deadline = std::chrono::steady_clock::now() + kWholeRequest;
    std::string url = request.url;
    std::string method = request.method;
    bool send_body = request.has_body;
    auto headers = request.headers;
    std::optional<UrlParts> previous;

    for (int hop_no = 0;; ++hop_no) {
        auto parts = parse_url(url);
        // curl_agrees comes last and guards against two parsers reading one URL differently:
        // otherwise the scope check could approve one host and curl connect to another.
        if (!parts || (parts->scheme != "http" && parts->scheme != "https") ||
            !url_in_scope(scope.allow, scope.deny, *parts) || !curl_agrees(url, *parts)) {
            return Err(scope_refusal(url));
        }
        // Compares neighbouring hops. headers is this call's own copy, so once the authorization
        // header is erased it stays gone, even if a later redirect leads back to the first origin.
        if (previous && !same_origin(*previous, *parts)) {
            // Credentials never follow a redirect to another origin.
            std::erase_if(headers, [](const auto& h) { return lower(h.first) == "authorization"; });
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A hop gets only what the earlier ones left: after 45 of the 60 seconds, 15000 ms remain.
        // Zero must not reach curl, which takes a zero timeout as no limit.
        if (left.count() <= 0) return Err("network error: request timed out");

        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
        if (!curl) return Err("network error: HTTP client unavailable");
        CURL* c = curl.get();
        Hop hop;
        char errbuf[CURL_ERROR_SIZE] = {0};
        curl_slist* list = nullptr;
        bool has_ua = false;
        for (const auto& [k, v] : headers) {
            std::string lk = lower(k);
            // curl works these out from the URL and the body. The caller's values could contradict
            // them, above all after a redirect changes the host or drops the body.
            if (lk == "host" || lk == "content-length" || lk == "transfer-encoding") continue;
            if (lk == "user-agent") has_ua = true;
            list = curl_slist_append(list, (k + ": " + v).c_str());
        }
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list_guard(list,
                                                                               curl_slist_free_all);
        std::string ua = std::string(build_config::kShellName) + "/" + build_config::kVersion;
        std::string proxy = proxy_for(url);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its timeouts, which do not suit a program with several
        // threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        // Set for a direct connection too: an empty proxy keeps curl from picking one up from the
        // environment variables.
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        if (!has_ua) curl_easy_setopt(c, CURLOPT_USERAGENT, ua.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
        // HEAD needs NOBODY rather than just a method name, or curl would wait for a body that
        // does not come.
        if (method == "HEAD") {
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else if (method != "GET" || send_body) {
            // Setting POSTFIELDS below makes curl choose POST, so a GET with a body has to name
            // its method here. A GET without one is curl's default.
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (send_body) {
            // curl does not copy these bytes, so request.body must stay unchanged until the
            // transfer ends. The explicit size lets it contain zero bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        }
        CURLcode rc = curl_easy_perform(c);
        if (rc != CURLE_OK) {
            // curl does not fill the buffer for every error, hence the general text as a fallback.
            std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
            return Err("network error: " + why);
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.status);
        char* next = nullptr;
        // As curl is not following redirects, this gives the Location it would go to next, already
        // made absolute. Without a Location it stays null, so a 304 is returned as an ordinary
        // reply.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        bool redirect = hop.status >= 300 && hop.status < 400 && next && *next;
        if (!redirect) {
            FetchReply reply;
            reply.status = static_cast<int>(hop.status);
            reply.status_text = std::move(hop.status_text);
            reply.url = url;
            reply.headers = std::move(hop.headers);
            reply.body = std::move(hop.body);
            return reply;
        }
        // hop_no counts the redirects already followed. With a limit of 10, passes 0 to 10 may
        // send 11 requests, and a redirect on pass 10 fails because 10 + 1 exceeds 10.
        if (hop_no + 1 > kMaxRedirects) return Err("network error: too many redirects");
        // Copied because next points into the curl handle's memory, which is released at the end
        // of this pass.
        std::string target = next;
        // A POST answered with 302 goes on as a GET without its body, and so does a PUT answered
        // with 303. A PUT answered with 302, or a POST with 307 or 308, keeps both method and
        // body.
        if (hop.status == 303 || ((hop.status == 301 || hop.status == 302) && method == "POST")) {
            if (method != "HEAD") method = "GET";
            send_body = false;
            // These headers describe the body that was just dropped.
            std::erase_if(headers, [](const auto& h) {
                auto k = lower(h.first);
                return k == "content-type" || k == "content-encoding" || k == "content-language";
            });
        }
        previous = parts;
        url = std::move(target);
    }
}

}  // namespace veyo::shell
