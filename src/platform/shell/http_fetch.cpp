/*
 * Turns a page's JSON fetch arguments into an HTTP request and the answer back into JSON. The
 * arguments are first validated into a FetchRequest, which is then sent under a Scope, and the
 * resulting FetchReply is encoded so that binary bodies survive as JSON text. Nothing is kept
 * between calls. Bad arguments, refused URLs and transport failures come back as Err text.
 */
#include "platform/shell/http_fetch.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "common/base64.h"
#include "common/utf8.h"
#include "platform/http_client.h"
#include "veyo/build_config.h"

namespace veyo::shell {
namespace {

using nlohmann::ordered_json;
constexpr auto kWholeRequest = std::chrono::seconds(60);
constexpr int kMaxRedirects = 10;

// Crosses as JSON text: UTF-8 without NUL bytes (those go as base64, as binary bodies do).
bool is_text(std::string_view bytes) {
    return is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos;
}

}  // namespace

// http_fetch recognises a refusal by this exact prefix, so both places must change together;
// otherwise a refused redirect would be reported as a network error.
std::string scope_refusal(const std::string& url) {
    return "url not allowed on the configured scope: " + url;
}

Result<FetchRequest> parse_fetch_args(const std::string& args_json) {
    // With exceptions switched off, malformed JSON yields a discarded value that is not an object,
    // so it ends in the missing url error.
    ordered_json args = ordered_json::parse(args_json, nullptr, false);
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
        return Err("invalid args for command fetch: missing field `url`");
    }
    FetchRequest req;
    req.url = args["url"].get<std::string>();
    if (args.contains("method") && args["method"].is_string()) {
        req.method = args["method"].get<std::string>();
    }
    // A blank or line break would split the request line: "GET /x" as a method would put its own
    // target ahead of the real one.
    if (req.method.empty() || req.method.find_first_of(" \t\r\n") != std::string::npos) {
        return Err("invalid args for command fetch: bad method");
    }
    // The methods a page's fetch may never use.
    for (const char* forbidden : {"CONNECT", "TRACE", "TRACK"}) {
        if (ascii_iequals(req.method, forbidden)) {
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
            // A colon would end the name early and a line break would start another header line,
            // so either fails the whole call.
            if (name.find_first_of(":\r\n") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos) {
                return Err("invalid args for command fetch: bad header");
            }
            req.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    if (args.contains("body") && args["body"].is_string()) {
        // Set even for an empty string, which keeps an empty body distinct from no body.
        req.has_body = true;
        std::string body = args["body"].get<std::string>();
        if (args.value("bodyEncoding", "utf8") == "base64") {
            auto raw = base64_decode(body);
            if (!raw) return Err("invalid args for command fetch: body is not base64");
            req.body = std::move(*raw);
        } else {
            req.body = std::move(body);
        }
    }
    return req;
}

std::string fetch_reply_json(const FetchReply& reply) {
    return fetch_reply(reply).dump();
}

ordered_json fetch_reply(const FetchReply& reply) {
    ordered_json out;
    out["status"] = reply.status;
    out["statusText"] = reply.status_text;
    out["url"] = reply.url;
    ordered_json headers = ordered_json::array();
    for (const auto& [k, v] : reply.headers) {
        // Header bytes that are not UTF-8 cannot cross as JSON text; such values are rare
        // and are dropped rather than corrupted.
        if (!is_text(k) || !is_text(v)) continue;
        // Pairs in an array, not object keys, so repeated names such as Set-Cookie keep their own
        // entries and order.
        headers.push_back({k, v});
    }
    out["headers"] = headers;
    if (is_text(reply.body)) {
        out["body"] = reply.body;
        out["bodyEncoding"] = "utf8";
    } else {
        // The two bytes 00 FF, for instance, become "AP8=".
        out["body"] = base64_encode(reply.body);
        out["bodyEncoding"] = "base64";
    }
    return out;
}

Result<FetchReply> http_fetch(const FetchRequest& request, const Scope& scope) {
    // Every hop, the first included, must be in scope before anything is sent to it.
    auto check = [&scope](const std::string& url) -> Result<void> {
        auto parts = parse_url(url);
        // A URL that does not parse is refused like one outside the scope, and so is a scheme
        // other than http or https, whatever the scope lists.
        if (!parts || (parts->scheme != "http" && parts->scheme != "https") ||
            !url_in_scope(scope.allow, scope.deny, *parts)) {
            return Err(scope_refusal(url));
        }
        return Ok();
    };
    VEYO_TRY(check(request.url));

    platform::HttpRequest req;
    req.method = request.method;
    req.url = request.url;
    bool has_ua = false;
    for (const auto& [name, value] : request.headers) {
        const std::string lname = ascii_lower(name);
        // These must agree with the real URL and body bytes, so the page's values are skipped
        // without an error.
        if (lname == "host" || lname == "content-length" || lname == "transfer-encoding") continue;
        has_ua = has_ua || lname == "user-agent";
        req.headers.push_back({name, value});
    }
    if (!has_ua)
        req.user_agent = std::string(build_config::kShellName) + "/" + build_config::kVersion;
    if (request.has_body) req.body = request.body;
    req.max_redirects = kMaxRedirects;
    req.total_timeout = kWholeRequest;
    req.allow_redirect = check;

    FetchReply reply;
    platform::HttpSink sink;
    // A piece may end in the middle of a UTF-8 sequence, so text or binary is decided only on the
    // complete body, in fetch_reply.
    sink.on_body = [&reply](std::string_view piece) -> Result<void> {
        reply.body.append(piece);
        return Ok();
    };
    auto out = platform::http_perform(req, sink);
    if (!out.ok()) {
        // A refusal raised by check during a redirect passes through unchanged, so the page sees
        // the same message as for a refused first URL.
        if (out.message.rfind("url not allowed on the configured scope: ", 0) == 0) {
            return Err(out.message);
        }
        return Err("network error: " + out.message);
    }
    const auto& head = *out.head;
    reply.status = static_cast<int>(head.status);
    // "404 Not Found" -> "Not Found"; a bare number has no phrase.
    std::string text = platform::http_status_text(head.status);
    auto space = text.find(' ');
    reply.status_text = space == std::string::npos ? "" : text.substr(space + 1);
    reply.url = head.url;
    for (const auto& h : head.headers)
        reply.headers.emplace_back(h.name, h.value);
    return reply;
}

}  // namespace veyo::shell
