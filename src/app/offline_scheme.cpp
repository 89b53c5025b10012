/*
 * Serves a web view request by turning it into an OfflineRequest, running the shared handler on it
 * and converting the result into a SchemeResponse. Text bodies are moved across whole, while file
 * slices become a stream that the web view pulls piece by piece after the answer has been
 * returned. Errors from the handler become error responses, and exceptions become a bare 500.
 */
#include "app/offline_scheme.h"

#include <strings.h>

#include <algorithm>
#include <span>
#include <variant>

#include "video_server/response.h"

namespace veyo::app {

video_server::OfflineRequest offline_request_from(const std::string& method, const std::string& uri,
                                                  const HeaderList& headers) {
    video_server::OfflineRequest req;
    req.method = method;
    std::string rest = uri;
    auto end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.resize(end);
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    if (has_scheme) rest = rest.substr(colon + 1);
    if (rest.starts_with("//")) {
        // Searching from 2 skips the slashes before the authority: "//localhost/t/x" gives "/t/x",
        // and "//localhost" gives "/".
        auto path_at = rest.find('/', 2);
        req.path = path_at == std::string::npos ? "/" : rest.substr(path_at);
    } else if (!rest.empty()) {
        req.path = rest;
    } else {
        // Nothing is left of "veyo-offline:" or "?x", and both become "/"; only a wholly empty URI
        // keeps an empty path.
        req.path = has_scheme || end != std::string::npos ? "/" : "";
    }
    for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "range") != 0) continue;
        bool printable = true;
        for (unsigned char c : value)
            printable = printable && (c == '\t' || (c >= 0x20 && c <= 0x7e));
        if (printable) req.range = value;
        // The first Range header decides even when it was unprintable; a later one is not
        // consulted.
        break;
    }
    return req;
}

shell::SchemeBodyStream file_body_stream(video_server::FileBody body) {
    shell::SchemeBodyStream stream;
    stream.length = body.length;
    // The web view reads one piece at a time, so the position needs no lock.
    stream.read = [body = std::move(body),
                   done = std::uint64_t{0}](std::span<char> out) mutable -> Result<std::size_t> {
        if (done >= body.length) return std::size_t{0};
        // Never reads past the slice: with length 10, 8 done and room for 4, it asks for 2.
        const auto want = std::min<std::uint64_t>(out.size(), body.length - done);
        auto n =
            read_file_at(*body.file, body.offset + done, out.first(static_cast<std::size_t>(want)));
        if (!n) return std::move(n).take_error();
        // Zero already means the end of the body, so an early end of file has to be an error
        // instead.
        if (*n == 0) return Err("file shrank while being read");
        done += *n;
        return *n;
    };
    return stream;
}

shell::SchemeResponse answer_offline_scheme_request(const video_server::OfflineServeState& state,
                                                    const shell::SchemeRequest& request) {
    namespace vs = video_server;
    auto to_scheme = [](vs::OfflineResponse r) {
        shell::SchemeResponse out{r.status, std::move(r.headers), {}, {}};
        if (auto* bytes = std::get_if<std::string>(&r.body)) {
            // A slice of length 0 gets no stream, which leaves the response with an empty body.
            out.body = std::move(*bytes);
        } else if (auto& file = std::get<vs::FileBody>(r.body); file.length > 0) {
            out.stream = file_body_stream(std::move(file));
        }
        return out;
    };
    // Runs as a task on the blocking pool: a throw there must become an answer, not the
    // end of the program with the request left open.
    try {
        auto served = vs::serve_offline_request(
            state, offline_request_from(request.method, request.uri, request.headers));
        return to_scheme(served ? std::move(*served) : vs::build_error_response(served.error()));
    } catch (...) {
        return shell::SchemeResponse{500, {}, {}, {}};  // allocates nothing
    }
}

}  // namespace veyo::app
