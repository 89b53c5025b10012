#pragma once

// A blocking HTTP(S) client over libcurl for one exchange at a time: the body is handed
// to the caller piece by piece, never held whole. Redirects are followed here (not by
// libcurl) so that every hop gets its own proxy lookup, protocol check and the caller's
// approval. Run it on a thread of its own: it blocks for the whole transfer.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace veyo::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    // Sent as is; empty sends no body.
    std::string body;
    std::string user_agent;
    // Hops after the first request; one more ends the exchange with an error.
    int max_redirects = 10;
    std::chrono::milliseconds connect_timeout{15000};
    // From the start of the first request until the last body byte, across every hop.
    // Zero means none.
    std::chrono::milliseconds total_timeout{0};
    // Asked before each redirect is followed, with the absolute target URL; an error
    // refuses the hop and ends the exchange as a request failure with that text.
    std::function<Result<void>(const std::string& url)> allow_redirect;
    // Polled while the exchange runs (at least once a second); once set, the exchange
    // stops as cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponseHead {
    long status = 0;
    // The final response's header fields in arrival order, names as sent.
    std::vector<HttpHeader> headers;
    // The URL that answered, after redirects.
    std::string url;

    // First value of a header, by case-insensitive name.
    std::optional<std::string> header(std::string_view name) const;
};

// What the caller does with the final response. Either function may be empty.
struct HttpSink {
    // Called once with the final response's head, before any body piece. An error stops
    // the exchange; it comes back unchanged with the kind kSink.
    std::function<Result<void>(const HttpResponseHead&)> on_head;
    // Each body piece in order. An error stops the exchange the same way.
    std::function<Result<void>(std::string_view piece)> on_body;
};

enum class HttpErrorKind {
    kNone,
    kRequest,    // no final response head arrived: bad URL, connect, TLS, time-out, redirects
    kBody,       // the head arrived, then the body broke off or timed out
    kCancelled,  // the cancel flag was seen set
    kSink,       // one of the sink's functions refused
};

struct HttpOutcome {
    HttpErrorKind error = HttpErrorKind::kNone;
    // Set with an error. Client texts never carry a URL's path or query (signed URLs
    // are secrets); a sink's text is its own.
    std::string message;
    // The final head, once it arrived.
    std::optional<HttpResponseHead> head;

    bool ok() const { return error == HttpErrorKind::kNone; }
};

// Checks that the client can be made with the settings this file uses (libcurl's global
// set-up and a handle). The error text is libcurl's.
Result<void> http_client_available();

// Runs one exchange. Only http and https are allowed, on redirects too; TLS peers and
// host names are verified; no Accept-Encoding is sent, so bodies arrive as stored; the
// proxy for each URL comes from the desktop's settings (GIO).
HttpOutcome http_perform(const HttpRequest& request, const HttpSink& sink);

// Looks up the desktop's proxy once, for a loopback URL (which the desktop's settings
// answer without any network). The first lookup registers GLib types (the settings, the
// proxy resolvers, their bus proxies); done on the main thread before the web view is
// made, it leaves none for a download's or a fetch's thread to register beside it, where
// the two threads could wait on each other inside GLib's type registration.
void prepare_proxy_lookup();

// "404 Not Found"; the bare number for a status without a standard phrase.
std::string http_status_text(long status);

}  // namespace veyo::platform
