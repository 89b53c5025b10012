#include "video_server/loopback_server.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <asio.hpp>
#include <cerrno>
#include <utility>

#include "video_server/http_wire.h"

namespace veyo::video_server {
namespace {

constexpr std::size_t kHeadBufferSize = 8192;
// One sendfile call, and the most sent before other connections get a turn.
constexpr std::uint64_t kSendfileChunk = 4 << 20;
constexpr std::uint64_t kSendfileTurnBudget = 16 << 20;

// sendfile cannot take MSG_NOSIGNAL. A thread that sends a file body keeps SIGPIPE
// blocked, and a SIGPIPE raised by a peer gone mid-body is consumed, never delivered.
void block_sigpipe_on_this_thread() {
    thread_local bool blocked = false;
    if (blocked) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    blocked = true;
}

void consume_pending_sigpipe() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE)) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
}

// A peer that gave up before its connection was taken: the next accept is fine at once.
// Anything else (out of descriptors or kernel memory, above all) leaves the connection
// queued and the listener readable, so retrying at once would only spin: back off.
bool accept_error_is_transient(const std::error_code& ec) {
    const int v = ec.value();
    return ec.category() == asio::error::get_system_category() &&
           (v == ECONNABORTED || v == EPROTO || v == EINTR || v == EPERM);
}

struct Core {
    asio::io_context& io;
    asio::thread_pool& blocking;
    OfflineRequestHandler handler;
    LoopbackServerOptions options;
};

// One connection, one request. Its steps run one at a time: on the io strand until the
// head is read, then on the blocking pool (the handler, and the answer as far as the
// socket takes it at once), and back on the strand only when the socket is full.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::shared_ptr<const Core> core, asio::ip::tcp::socket socket)
        : core_(std::move(core)), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

    void start() {
        // Non-blocking from the start: asio then never toggles it, and sendfile needs it.
        std::error_code ec;
        socket_.native_non_blocking(true, ec);
        if (ec) return close();
        timer_.expires_after(core_->options.head_timeout);
        timer_.async_wait([self = shared_from_this()](std::error_code ec) {
            if (!ec && !self->head_read_) self->close();
        });
        head_buffer_ = std::make_unique<char[]>(kHeadBufferSize);
        // The one read: whatever it returns is the whole request.
        socket_.async_read_some(asio::buffer(head_buffer_.get(), kHeadBufferSize),
                                [self = shared_from_this()](std::error_code ec, std::size_t n) {
                                    self->head_read_ = true;
                                    self->timer_.cancel();
                                    if (ec || n == 0) return self->close();
                                    self->on_head(n);
                                });
    }

  private:
    void on_head(std::size_t n) {
        const std::string_view head(head_buffer_.get(), n);
        auto request = parse_request_head(head);
        // Only a whole head of a body-less request is known to leave nothing unread.
        const bool bodyless =
            request.ok() &&
            (request->method == "GET" || request->method == "HEAD" || request->method == "OPTIONS");
        input_may_remain_ = !bodyless || n == kHeadBufferSize ||
                            !(head.ends_with("\r\n\r\n") || head.ends_with("\n\n"));
        head_buffer_.reset();
        if (!request.ok()) return close();
        asio::post(core_->blocking, [self = shared_from_this(), request = std::move(*request)] {
            self->respond(self->answer(request));
        });
    }

    OfflineResponse answer(const OfflineRequest& request) {
        // A handler that throws is a failed task like any other and gets its error status;
        // left to escape, it would end the pool thread and with it the whole program.
        try {
            auto response = core_->handler(request);
            if (response.ok()) return std::move(*response);
            return build_error_response(response.error());
        } catch (...) {
            return build_error_response("background task failed");
        }
    }

    void respond(OfflineResponse response) {
        head_ = encode_response_head(response);
        if (auto* bytes = std::get_if<std::string>(&response.body)) {
            inline_body_ = std::move(*bytes);
        } else {
            file_ = std::move(std::get<FileBody>(response.body));
            if (file_.length == 0) file_ = {};
        }
        // Most answers fit the socket at once: try before involving the reactor.
        iovec parts[2] = {{head_.data(), head_.size()}, {inline_body_.data(), inline_body_.size()}};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = inline_body_.empty() ? 1 : 2;
        const int more = file_.file ? MSG_MORE : 0;
        ssize_t n;
        do {
            n = ::sendmsg(socket_.native_handle(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT | more);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return close();
        std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (sent == head_.size() + inline_body_.size()) return send_file_body();

        std::array<asio::const_buffer, 2> rest{asio::buffer(head_), asio::buffer(inline_body_)};
        if (sent < head_.size()) {
            rest[0] = asio::buffer(head_) + sent;
        } else {
            rest[0] = asio::const_buffer();
            rest[1] = asio::buffer(inline_body_) + (sent - head_.size());
        }
        asio::async_write(socket_, rest,
                          [self = shared_from_this()](std::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->send_file_body();
                          });
    }

    void send_file_body() {
        if (!file_.file || file_.length == 0) return finish();
        block_sigpipe_on_this_thread();
        std::uint64_t sent_this_turn = 0;
        for (;;) {
            if (file_.length == 0) return finish();
            if (sent_this_turn >= kSendfileTurnBudget) {
                asio::post(socket_.get_executor(),
                           [self = shared_from_this()] { self->send_file_body(); });
                return;
            }
            off_t offset = static_cast<off_t>(file_.offset);
            const auto count = static_cast<std::size_t>(std::min(file_.length, kSendfileChunk));
            const ssize_t n = ::sendfile(socket_.native_handle(), file_.file->fd(), &offset, count);
            if (n > 0) {
                file_.offset += static_cast<std::uint64_t>(n);
                file_.length -= static_cast<std::uint64_t>(n);
                sent_this_turn += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                socket_.async_wait(asio::socket_base::wait_write,
                                   [self = shared_from_this()](std::error_code ec) {
                                       if (ec) return self->close();
                                       self->send_file_body();
                                   });
                return;
            }
            // The peer went away (a media element dropping a range it no longer wants),
            // or the file ended early because it shrank: either way the answer cannot
            // be completed, and the connection is closed.
            consume_pending_sigpipe();
            return close();
        }
    }

    void finish() {
        file_ = {};
        std::error_code ec;
        socket_.shutdown(asio::socket_base::shutdown_send, ec);
        int unread = 0;
        if (ec || !input_may_remain_ || ::ioctl(socket_.native_handle(), FIONREAD, &unread) != 0 ||
            unread == 0)
            return close();
        // The peer sent more than the one read took: wait for it to close before we
        // do, so the kernel does not reset the connection under the answer.
        lingering_ = true;
        timer_.expires_after(core_->options.linger);
        timer_.async_wait([self = shared_from_this()](std::error_code ec) {
            if (!ec) self->close();
        });
        drain();
    }

    void drain() {
        if (!head_buffer_) head_buffer_ = std::make_unique<char[]>(kHeadBufferSize);
        socket_.async_read_some(asio::buffer(head_buffer_.get(), kHeadBufferSize),
                                [self = shared_from_this()](std::error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        std::error_code ec;
        if (!head_read_ || lingering_) timer_.cancel();
        socket_.close(ec);
    }

    std::shared_ptr<const Core> core_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::unique_ptr<char[]> head_buffer_;  // the head, and later what is drained unread
    std::string head_;
    std::string inline_body_;
    FileBody file_;
    bool head_read_ = false;
    bool input_may_remain_ = true;
    bool lingering_ = false;
};

}  // namespace

struct LoopbackServer::Impl : std::enable_shared_from_this<LoopbackServer::Impl> {
    std::shared_ptr<const Core> core;
    asio::strand<asio::io_context::executor_type> strand;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer backoff;
    std::uint16_t port = 0;

    explicit Impl(std::shared_ptr<const Core> c)
        : core(std::move(c)),
          strand(asio::make_strand(core->io)),
          acceptor(strand),
          backoff(strand) {}

    void accept() {
        acceptor.async_accept(
            asio::make_strand(core->io),
            [self = shared_from_this()](std::error_code ec, asio::ip::tcp::socket socket) {
                if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
                if (!ec) {
                    std::make_shared<Connection>(self->core, std::move(socket))->start();
                    return self->accept();
                }
                if (accept_error_is_transient(ec)) return self->accept();
                self->backoff.expires_after(self->core->options.accept_backoff);
                self->backoff.async_wait([self](std::error_code wait_ec) {
                    if (!wait_ec) self->accept();
                });
            });
    }
};

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(asio::io_context& io,
                                                              asio::thread_pool& blocking,
                                                              OfflineRequestHandler handler,
                                                              LoopbackServerOptions options) {
    auto core = std::make_shared<const Core>(Core{io, blocking, std::move(handler), options});
    auto impl = std::make_shared<Impl>(core);
    std::error_code ec;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(128, ec);
    if (ec) return Err("Video server bind failed: " + ec.message());
    const auto local = impl->acceptor.local_endpoint(ec);
    if (ec) {
        impl->acceptor.close(ec);
        return Err("Video server local_addr failed: " + ec.message());
    }
    impl->port = local.port();
    asio::post(impl->strand, [impl] { impl->accept(); });
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::LoopbackServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() {
    stop();
}

std::uint16_t LoopbackServer::port() const {
    return impl_->port;
}

void LoopbackServer::stop() {
    asio::post(impl_->strand, [impl = impl_] {
        std::error_code ec;
        impl->acceptor.close(ec);
        impl->backoff.cancel();
    });
}

}  // namespace veyo::video_server
