#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: each path answers as its route says
// (any status, redirects, a body cut short, a slow body, wrong bytes), and every request
// is counted. One thread accepts; each connection gets a thread; every answer closes
// its connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veyo::testing {

struct TestRoute {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length states the whole body, but the connection closes after this many
    // bytes of it.
    std::optional<std::size_t> cut_after;
    // Waits before the head is sent.
    std::chrono::milliseconds head_delay{0};
    // Sends the body in pieces of this size with this pause after each one.
    std::size_t piece_size = 64 * 1024;
    std::chrono::milliseconds piece_delay{0};
    // Overrides `body`: a body of `generated_size` bytes made by fill(offset, buffer).
    std::uint64_t generated_size = 0;
    std::function<void(std::uint64_t offset, std::string& piece)> fill;
    // Runs when the request arrives, before anything is sent.
    std::function<void()> on_request;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path with query, as sent
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> header(const std::string& name) const;
};

class HttpTestServer {
  public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;

    // Answers requests for `path` (query ignored); unknown paths answer 404.
    void route(const std::string& path, TestRoute route);
    // A 200 with this body.
    void serve(const std::string& path, std::string body);
    // `status` with Location `location` (relative or absolute).
    void redirect(const std::string& path, const std::string& location, int status = 302);
    // prefix0 -> prefix1 -> ... -> prefix<n-1> -> target: n redirects in a row.
    // Returns the first path.
    std::string redirect_chain(const std::string& prefix, int n, const std::string& target);

    // Requests seen for a path (query ignored).
    int hits(const std::string& path) const;
    int total_hits() const;
    std::vector<RecordedRequest> requests() const;

    // Stops accepting and drops open connections; the destructor calls it.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace veyo::testing
