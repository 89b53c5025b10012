#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/result.h"
#include "video_server/request.h"
#include "video_server/response.h"

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace veyo::video_server {

// Decides the answer to one request; run on the blocking pool. An error text is
// answered with build_error_response.
using OfflineRequestHandler = std::function<Result<OfflineResponse>(const OfflineRequest&)>;

struct LoopbackServerOptions {
    // A connection whose request head has not arrived by then is closed unanswered.
    std::chrono::milliseconds head_timeout{30'000};
    // Pause of the accept loop after an error such as running out of descriptors.
    std::chrono::milliseconds accept_backoff{100};
    // Longest wait for the peer to close after the answer, when it sent more than the
    // one read took (closing with unread input would reset the connection and could
    // destroy the answer in flight).
    std::chrono::milliseconds linger{2'000};
};

// HTTP/1.1 on 127.0.0.1 at a port the system picks; one request per connection, every
// answer "Connection: close". Connections are served on `io`; the handler runs on
// `blocking`. File bodies go out with sendfile, so memory does not grow with them.
// Nothing about a request (path, token, URL) is ever logged.
class LoopbackServer {
  public:
    static Result<std::unique_ptr<LoopbackServer>> start(asio::io_context& io,
                                                         asio::thread_pool& blocking,
                                                         OfflineRequestHandler handler,
                                                         LoopbackServerOptions options = {});
    ~LoopbackServer();  // stops accepting; connections in flight finish on their own
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    void stop();

    struct Impl;

  private:
    explicit LoopbackServer(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace veyo::video_server
