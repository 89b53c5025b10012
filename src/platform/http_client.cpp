/*
 * Performs one HTTP exchange through the run-time loaded libcurl, following redirects itself so
 * that each target can be checked and credentials held back. Each hop gets a new easy handle and a
 * `Hop` record that libcurl's callbacks fill in; the header callback decides whether the response
 * is a redirect to drop or the final one to pass to the sink. The callbacks stop a transfer by
 * returning an error to libcurl, so the loop reads the reasons left in `Hop` before it looks at
 * libcurl's own result code. Setup of libcurl happens once per process and must precede any other
 * use of the function table.
 */
#include "platform/http_client.h"

#include <gio/gio.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "common/ascii.h"
#include "common/http_head.h"
#include "platform/curl_library.h"

namespace veyo::platform {

namespace {

constexpr long kReceiveBufferBytes = 128 * 1024;

// Guards a single global initialisation. Its result is kept in `g_curl_init`, so a failure is
// reported to each later caller and not retried.
std::once_flag g_curl_once;
CURLcode g_curl_init = CURLE_OK;

const CurlLibrary& lib() {
    return curl_library();
}

// Empty once libcurl is opened and set up; otherwise why it is not.
std::string curl_unavailable() {
    // Must come first: when the library did not open, the function pointers used below are null.
    if (!lib().loaded()) return lib().failure;
    std::call_once(g_curl_once, [] { g_curl_init = lib().global_init(CURL_GLOBAL_DEFAULT); });
    return g_curl_init == CURLE_OK ? std::string() : lib().easy_strerror(g_curl_init);
}

// Space and tab off the front; space, tab and line ends off the back.
std::string_view trim_ows(std::string_view s) {
    s = trim_http_space(s);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { lib().url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
    void operator()(CURL* c) const { lib().easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { lib().slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Gives an empty string when the part is absent, which is how `parse_url` learns that a URL names
// no port. The text is allocated by libcurl and has to be released with libcurl's own free.
std::string url_part(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (lib().url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    lib().free(text);
    return out;
}

struct ParsedUrl {
    std::string url;
    std::string scheme;
    std::string origin;  // scheme://host[:port], safe to show
};

// Resolves `ref` against `base` (when given) and keeps only http and https URLs.
Result<ParsedUrl> parse_url(const std::string* base, const std::string& ref) {
    UrlHandle u(lib().url());
    if (!u) return Err("out of memory");
    // With the base already in the handle, setting the URL again resolves a relative `ref` against
    // it; an absolute one replaces it.
    if (base != nullptr && lib().url_set(u.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK)
        return Err("invalid URL");
    // Unsupported schemes are let through the parser so that the check below can refuse them by
    // name. Spaces are accepted and encoded, as Location values in the wild may contain them.
    CURLUcode rc = lib().url_set(u.get(), CURLUPART_URL, ref.c_str(),
                                 CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (rc != CURLUE_OK) return Err(std::string("invalid URL: ") + lib().url_strerror(rc));
    ParsedUrl out;
    out.scheme = url_part(u.get(), CURLUPART_SCHEME);
    out.scheme = ascii_lower(out.scheme);
    if (out.scheme != "http" && out.scheme != "https")
        return Err("unsupported URL scheme \"" + out.scheme + "\" (only http and https)");
    out.url = url_part(u.get(), CURLUPART_URL);
    std::string host = url_part(u.get(), CURLUPART_HOST);
    std::string port = url_part(u.get(), CURLUPART_PORT);
    // The port appears only if the URL spells it out. A URL naming port 443 and one leaving it out
    // thus count as different origins when credentials are decided on. User info, path and query
    // are left out.
    out.origin = out.scheme + "://" + host + (port.empty() ? "" : ":" + port);
    return out;
}

// The proxy the desktop's settings give for this URL: "" for a direct connection,
// nullopt when the settings cannot be read (libcurl's own defaults then apply).
std::optional<std::string> system_proxy_for(const std::string& url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (resolver == nullptr) return std::nullopt;
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (proxies == nullptr) {
        if (error != nullptr) g_error_free(error);
        return std::nullopt;
    }
    std::optional<std::string> chosen;
    static constexpr std::string_view kUsable[] = {"http://",    "https://",  "socks4://",
                                                   "socks4a://", "socks5://", "socks5h://"};
    // The first usable entry wins, in the order the resolver gives. Entries with another scheme,
    // or with nothing after the prefix, are passed over; if none is left the result is nullopt, as
    // for unreadable settings.
    for (gchar** p = proxies; *p != nullptr && !chosen; ++p) {
        std::string_view entry(*p);
        if (entry == "direct://") {
            chosen = std::string();
            break;
        }
        for (std::string_view prefix : kUsable) {
            if (entry.size() > prefix.size() &&
                ascii_iequals(entry.substr(0, prefix.size()), prefix)) {
                chosen = std::string(entry);
                break;
            }
        }
    }
    g_strfreev(proxies);
    return chosen;
}

// 300 and 304 are not in the list, so they reach the sink as ordinary final responses.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one hop, shared with libcurl's callbacks.
struct Hop {
    const HttpRequest* request = nullptr;
    const HttpSink* sink = nullptr;
    CURL* easy = nullptr;
    std::string url;

    HttpResponseHead current;
    bool head_done = false;  // the final head of the exchange was handed over
    std::optional<std::string> redirect_to;
    std::optional<std::string> sink_error;
    bool cancelled = false;
};

// Called once per header line. Returning `n` lets the transfer go on; returning 0 for a line that
// is not empty makes libcurl abort it with a write error, and `redirect_to` or `sink_error` then
// tells the caller why.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t n = size * count;
    if (hop.head_done || hop.redirect_to) return n;  // trailers, or a hop being dropped
    std::string_view line(data, n);
    // A status line starts a new head, so fields of an earlier one are dropped. With a 103
    // followed by a 200, only the fields of the 200 remain.
    if (line.rfind("HTTP/", 0) == 0) {
        hop.current.headers.clear();
        return n;
    }
    // A response's head is read more leniently than the loopback server reads a request's:
    // the server is not ours to fix. libcurl hands over one line at a time, its line end
    // included, and holds the head to its own size limits (we set none). White space
    // around the whole line and around the name is let pass, a line without a colon is
    // skipped (libcurl itself refuses one in an HTTP/1.1 head), and a folded line is not
    // joined to the one above (it is read as a line of its own). Every field is kept, repeats too,
    // in arrival order, names as sent: `header()` compares them without regard to case and gives
    // the first.
    std::string_view trimmed = trim_ows(line);
    if (!trimmed.empty()) {
        if (const auto field = split_header_field(trimmed))
            hop.current.headers.push_back(
                {std::string(trim_ows(field->name)), std::string(field->value)});
        return n;
    }
    // The end of one response's head.
    long status = 0;
    lib().easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim responses are not the answer; the real head is still to come.
    if (status >= 100 && status < 200) return n;
    hop.current.status = status;
    hop.current.url = hop.url;
    // A negative `max_redirects` turns following off and hands the redirect to the sink like any
    // other response. Zero is different: the redirect is recognised and then fails as one too
    // many. A redirect status with no Location, or an empty one, also counts as final.
    if (is_followed_redirect(status) && hop.request->max_redirects >= 0) {
        if (auto location = hop.current.header("Location"); location && !location->empty()) {
            hop.redirect_to = *location;
            return 0;  // the redirect's body is not wanted: stop this hop here
        }
    }
    // Set before the sink is called, so a head that the sink refuses is still reported with the
    // error.
    hop.head_done = true;
    if (hop.sink->on_head) {
        auto accepted = hop.sink->on_head(hop.current);
        if (!accepted) {
            hop.sink_error = accepted.error();
            return 0;
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t n = size * count;
    // Claiming the bytes as taken keeps the transfer going when there is no one to give them to.
    if (!hop.head_done || !hop.sink->on_body || n == 0) return n;
    auto written = hop.sink->on_body(std::string_view(data, n));
    if (!written) {
        hop.sink_error = written.error();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// libcurl calls this during the transfer, also while no data moves, so a cancel request takes
// effect on a stalled connection too. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& hop = *static_cast<Hop*>(user);
    if (hop.request->cancel != nullptr && hop.request->cancel->load()) {
        hop.cancelled = true;
        return 1;
    }
    return 0;
}

// libcurl's words for a failure, with any full URL cut down to its origin.
std::string describe_failure(CURLcode code, const char* detail, const ParsedUrl& url) {
    std::string text =
        (detail != nullptr && detail[0] != '\0') ? detail : lib().easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Paths and queries can carry secrets and the message may be shown. The origin is shorter than
    // the full URL, so each replacement shrinks the text and the loop ends.
    for (auto pos = text.find(url.url); !url.url.empty() && pos != std::string::npos;
         pos = text.find(url.url))
        text.replace(pos, url.url.size(), url.origin);
    return text;
}

HttpOutcome fail(HttpErrorKind kind, std::string message, std::optional<HttpResponseHead> head) {
    HttpOutcome out;
    out.error = kind;
    out.message = std::move(message);
    out.head = std::move(head);
    return out;
}

}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& h : headers)
        if (ascii_iequals(h.name, name)) return h.value;
    return std::nullopt;
}

Result<void> http_client_available() {
    if (std::string why = curl_unavailable(); !why.empty()) return Err(std::move(why));
    // Creating and dropping a handle shows that libcurl can be used, without any network traffic.
    EasyHandle easy(lib().easy_init());
    if (!easy) return Err("curl_easy_init failed");
    return Ok();
}

// The answer is dropped; the call is made for its side effect. GLib creates its default resolver
// on first use and keeps it, so later lookups find it in place.
void prepare_proxy_lookup() {
    (void)system_proxy_for("https://localhost/");
}

HttpOutcome http_perform(const HttpRequest& request, const HttpSink& sink) {
    if (std::string why = curl_unavailable(); !why.empty())
        return fail(HttpErrorKind::kRequest, std::move(why), std::nullopt);

    const auto started = std::chrono::steady_clock::now();
    auto parsed = parse_url(nullptr, request.url);
    if (!parsed) return fail(HttpErrorKind::kRequest, parsed.error(), std::nullopt);
    ParsedUrl url = std::move(parsed).value();
    std::string method = request.method.empty() ? "GET" : request.method;
    bool send_body = !request.body.empty();
    const std::string first_origin = url.origin;

    // One pass per hop. `url`, `method` and `send_body` carry over from one pass to the next; the
    // handle, header list and `Hop` are made anew.
    for (int hops = 0;; ++hops) {
        if (request.cancel != nullptr && request.cancel->load())
            return fail(HttpErrorKind::kCancelled, "cancelled", std::nullopt);

        EasyHandle easy(lib().easy_init());
        if (!easy) return fail(HttpErrorKind::kRequest, "curl_easy_init failed", std::nullopt);
        CURL* c = easy.get();
        // libcurl writes to this buffer during the transfer, so it must live until the handle is
        // done with it.
        char errbuf[CURL_ERROR_SIZE] = {0};

        Hop hop;
        hop.request = &request;
        hop.sink = &sink;
        hop.easy = c;
        hop.url = url.url;

        // Credentials stay with the origin they were meant for.
        Slist headers;
        for (const auto& h : request.headers) {
            // The comparison is with the first origin, not the previous hop's. Going from A to B
            // and back to A leaves the credentials out at B and sends them again at A.
            if (url.origin != first_origin &&
                (ascii_iequals(h.name, "Authorization") || ascii_iequals(h.name, "Cookie")))
                continue;
            std::string line = h.name + ": " + h.value;
            curl_slist* next = lib().slist_append(headers.get(), line.c_str());
            if (next == nullptr)
                return fail(HttpErrorKind::kRequest, "out of memory", std::nullopt);
            // Appending to a non-empty list returns the same head pointer. Without the release,
            // `reset` would free the very list it is being given. When the append fails, `headers`
            // still owns the old list and frees it.
            headers.release();
            headers.reset(next);
        }

        lib().easy_setopt(c, CURLOPT_URL, url.url.c_str());
        lib().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        lib().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed by the loop here, so that `allow_redirect`, the credential rule
        // and the proxy lookup apply to each hop.
        lib().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which would affect the whole process when
        // requests run on several threads.
        lib().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        lib().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        lib().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        lib().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        lib().easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        lib().easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        if (!request.user_agent.empty())
            lib().easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
        if (headers) lib().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        // At least 1 ms, because libcurl reads 0 as a request for its own default timeout.
        lib().easy_setopt(
            c, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(std::max<long long>(1, request.connect_timeout.count())));
        // The total covers all hops together, so each gets only what is left: with 30000 ms
        // allowed and 12000 spent, this one gets 18000. Nothing left has to fail here, since
        // libcurl takes 0 as no limit. A total of zero or less sets no overall limit.
        if (request.total_timeout.count() > 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            auto left = request.total_timeout - spent;
            if (left.count() <= 0) {
                return fail(HttpErrorKind::kRequest,
                            "Operation timed out after " +
                                std::to_string(request.total_timeout.count()) + " milliseconds",
                            std::nullopt);
            }
            lib().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        // An empty string is passed on deliberately: it tells libcurl to connect directly even if
        // the environment names a proxy. Leaving the option unset lets those variables apply.
        if (auto proxy = system_proxy_for(url.url))
            lib().easy_setopt(c, CURLOPT_PROXY, proxy->c_str());

        // GET without a body and HEAD use libcurl's own modes, and a body given with HEAD is not
        // sent. Anything else goes as a POST, a custom verb, or both: PUT with a body sets the
        // post fields and then overrides the verb, while DELETE without one sets only the verb.
        if (method == "GET" && !send_body) {
            lib().easy_setopt(c, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            lib().easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else {
            if (send_body || method == "POST") {
                // The size is given explicitly so that a body may contain zero bytes. libcurl does
                // not copy the data, so `request.body` must stay unchanged until the transfer
                // ends. An empty POST passes "" and not null, as null would make libcurl ask a
                // read callback for the body.
                lib().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(send_body ? request.body.size() : 0));
                lib().easy_setopt(c, CURLOPT_POSTFIELDS, send_body ? request.body.data() : "");
            }
            if (method != "POST") lib().easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        lib().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        lib().easy_setopt(c, CURLOPT_HEADERDATA, &hop);
        lib().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        lib().easy_setopt(c, CURLOPT_WRITEDATA, &hop);
        lib().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        lib().easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
        lib().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

        CURLcode rc = lib().easy_perform(c);

        std::optional<HttpResponseHead> head;
        if (hop.head_done) head = hop.current;
        // These checks come before the one on `rc`: a refusing sink, a cancel and a dropped
        // redirect all make easy_perform fail, and its generic error would hide the real cause.
        if (hop.sink_error) return fail(HttpErrorKind::kSink, std::move(*hop.sink_error), head);
        if (hop.cancelled) return fail(HttpErrorKind::kCancelled, "cancelled", head);

        if (hop.redirect_to) {
            // With a limit of 2, the redirects met at `hops` 0 and 1 are followed and the one at 2
            // fails. With 0 the first one fails.
            if (hops >= request.max_redirects) {
                return fail(
                    HttpErrorKind::kRequest,
                    "too many redirects (more than " + std::to_string(request.max_redirects) + ")",
                    std::nullopt);
            }
            // Relative locations resolve against the hop just made, not the first URL. Parsing
            // also refuses a redirect to anything but http or https.
            auto next = parse_url(&url.url, *hop.redirect_to);
            if (!next)
                return fail(HttpErrorKind::kRequest, "redirect refused: " + next.error(),
                            std::nullopt);
            if (request.allow_redirect) {
                auto allowed = request.allow_redirect(next->url);
                if (!allowed) return fail(HttpErrorKind::kRequest, allowed.error(), std::nullopt);
            }
            const long status = hop.current.status;
            // 303 turns every method but HEAD into GET, while 301 and 302 do so only for POST. A
            // PUT answered with 302 is thus repeated as a PUT with its body, and 307 and 308 keep
            // method and body for any request.
            if (status == 303 && method != "HEAD") {
                method = "GET";
                send_body = false;
            } else if ((status == 301 || status == 302) && method == "POST") {
                method = "GET";
                send_body = false;
            }
            url = std::move(next).value();
            continue;
        }

        if (rc != CURLE_OK) {
            // The kind tells the caller how far things got: `kBody` means the final head was
            // already handed over and the body broke off, `kRequest` that no final head arrived.
            return fail(hop.head_done ? HttpErrorKind::kBody : HttpErrorKind::kRequest,
                        describe_failure(rc, errbuf, url), head);
        }
        if (!hop.head_done)
            return fail(HttpErrorKind::kRequest, "no response head received", std::nullopt);
        HttpOutcome out;
        out.head = std::move(head);
        return out;
    }
}

std::string http_status_text(long status) {
    // 425 has never been named in these texts; the loopback server names it.
    const auto phrase = status == 425 ? std::nullopt : http_reason_phrase(status);
    // A status without a phrase gives just the number, so 425 becomes "425".
    return phrase ? std::to_string(status) + " " + std::string(*phrase) : std::to_string(status);
}

}  // namespace veyo::platform
