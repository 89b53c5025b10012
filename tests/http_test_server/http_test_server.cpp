/*
 * Runs a scriptable HTTP server on loopback with blocking sockets. The accept thread gives each
 * connection its own thread, which reads one request head, records it, copies the matching route
 * under the lock and then plays that route out without the lock. Callers add routes and read the
 * records through the same mutex. stop() sets a flag, wakes and joins the accept thread, shuts
 * down open connections and joins their threads, in that order.
 */
#include "http_test_server.h"

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio.hpp>
#include <list>

namespace veyo::testing {

namespace {

std::string strip_query(const std::string& target) {
    auto q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

}  // namespace

// Names compare without regard to case and the first match wins; nullopt means absent, while a
// header sent with no value gives an empty string.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

struct HttpTestServer::Impl {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::thread accept_thread;
    std::atomic<bool> stopping{false};

    // Guards the route table, the records and both connection lists, which the accept thread, the
    // connection threads and the callers share.
    mutable std::mutex mutex;
    std::map<std::string, TestRoute> routes;
    std::map<std::string, int> hit_counts;
    std::vector<RecordedRequest> recorded;
    // The native handle of each open connection, so that stop() can cut it without
    // touching the socket object its thread is using.
    struct Connection {
        // Held both while stop() uses fd and while the owner clears it, so the descriptor cannot
        // be closed between the check and the shutdown.
        std::mutex mutex;
        int fd = -1;
    };
    std::list<std::shared_ptr<Connection>> connections;
    std::vector<std::thread> connection_threads;

    void accept_loop() {
        while (!stopping) {
            auto socket = std::make_shared<asio::ip::tcp::socket>(io);
            asio::error_code ec;
            acceptor.accept(*socket, ec);
            if (ec || stopping) return;
            auto connection = std::make_shared<Connection>();
            connection->fd = socket->native_handle();
            std::lock_guard<std::mutex> lock(mutex);
            connections.push_back(connection);
            connection_threads.emplace_back([this, socket, connection] {
                serve(*socket);
                {
                    // Must come before close(): the system may give a closed descriptor number to
                    // another socket, which stop() would then shut down.
                    std::lock_guard<std::mutex> guard(connection->mutex);
                    connection->fd = -1;
                }
                asio::error_code ignored;
                socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                socket->close(ignored);
            });
        }
    }

    // Sleeps in slices of at most 5 ms so that stop() is noticed soon; false means the server is
    // stopping. The added millisecond counters truncation: with 0.4 ms left the cast gives 1 ms,
    // not 0, so the loop does not spin.
    bool sleep_unless_stopping(std::chrono::milliseconds d) {
        auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping) return false;
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                std::chrono::milliseconds(5),
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now() + std::chrono::milliseconds(1))));
        }
        return !stopping;
    }

    void serve(asio::ip::tcp::socket& socket) {
        asio::error_code ec;
        std::string buffer;
        asio::read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n", ec);
        if (ec) return;
        RecordedRequest req;
        std::string head = buffer.substr(0, buffer.find("\r\n\r\n"));
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        auto sp1 = request_line.find(' ');
        // Without a first space sp1 + 1 wraps to 0 and this search fails as well, so the check
        // below catches both cases.
        auto sp2 = request_line.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        req.method = request_line.substr(0, sp1);
        req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                req.headers.emplace_back(line.substr(0, colon), value);
            }
            pos = end + 2;
        }

        std::string path = strip_query(req.target);
        TestRoute route;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back(req);
            ++hit_counts[path];
            if (auto it = routes.find(path); it != routes.end()) {
                // Copied so that the answer runs without the lock and a later route() call cannot
                // change it midway.
                route = it->second;
                found = true;
            }
        }
        if (!found) {
            route.status = 404;
            route.reason = "Not Found";
            route.body = "no such path";
        }
        // Runs with the mutex free and the request already recorded, so the callback may call
        // route() or hits() and sees its own request counted.
        if (route.on_request) route.on_request();
        if (route.head_delay.count() > 0 && !sleep_unless_stopping(route.head_delay)) return;

        const bool generated = static_cast<bool>(route.fill);
        const std::uint64_t size = generated ? route.generated_size : route.body.size();
        std::string out = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\n";
        out += "Content-Length: " + std::to_string(size) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto& [k, v] : route.headers)
            out += k + ": " + v + "\r\n";
        out += "\r\n";
        asio::write(socket, asio::buffer(out), ec);
        if (ec) return;
        if (req.method == "HEAD") return;

        // With a body of 100 bytes and cut_after 40, the head has promised 100 but only 40 are
        // sent before the close.
        const std::uint64_t limit =
            route.cut_after ? std::min<std::uint64_t>(*route.cut_after, size) : size;
        // A size of 0 would never advance offset, so at least one byte goes out per round.
        const std::size_t piece_size = std::max<std::size_t>(1, route.piece_size);
        std::string piece;
        for (std::uint64_t offset = 0; offset < limit && !stopping;) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, limit - offset));
            if (generated) {
                // fill must keep this length: offset moves on by n whatever size piece has
                // afterwards.
                piece.assign(n, '\0');
                route.fill(offset, piece);
            } else {
                piece.assign(route.body, static_cast<std::size_t>(offset), n);
            }
            asio::write(socket, asio::buffer(piece), ec);
            if (ec) return;
            offset += n;
            if (route.piece_delay.count() > 0 && offset < limit &&
                !sleep_unless_stopping(route.piece_delay))
                return;
        }
    }
};

HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
    // Port 0 lets the system pick a free one; it is read back after bind. Listening starts before
    // the thread does, so a client can connect as soon as the constructor returns.
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
    stop();
}

void HttpTestServer::stop() {
    if (impl_->stopping.exchange(true)) return;
    asio::error_code ec;
    // Wake the blocking accept with a connection of our own, then close.
    {
        asio::ip::tcp::socket poke(impl_->io);
        poke.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    }
    // Once this thread has ended no connection can be added, so the loop below sees them all.
    if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
    impl_->acceptor.close(ec);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& c : impl_->connections) {
            std::lock_guard<std::mutex> guard(c->mutex);
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        }
        // Taken out so that the joins run without the mutex, which a connection thread may still
        // need to record its request.
        threads.swap(impl_->connection_threads);
    }
    for (auto& t : threads)
        t.join();
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::route(const std::string& path, TestRoute route) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes[path] = std::move(route);
}

void HttpTestServer::serve(const std::string& path, std::string body) {
    TestRoute r;
    r.body = std::move(body);
    route(path, std::move(r));
}

void HttpTestServer::redirect(const std::string& path, const std::string& location, int status) {
    TestRoute r;
    r.status = status;
    r.reason = "Redirect";
    r.headers.emplace_back("Location", location);
    r.body = "moved";
    route(path, std::move(r));
}

// With prefix "/r" and n = 2, /r0 leads to /r1 and /r1 to target, and "/r0" is returned. For n of
// 0 or less no route is added.
std::string HttpTestServer::redirect_chain(const std::string& prefix, int n,
                                           const std::string& target) {
    if (n <= 0) return target;
    for (int i = 0; i < n; ++i) {
        std::string next = i + 1 < n ? prefix + std::to_string(i + 1) : target;
        redirect(prefix + std::to_string(i), next);
    }
    return prefix + "0";
}

int HttpTestServer::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Keys hold no query, so a path passed with one gives 0.
    auto it = impl_->hit_counts.find(path);
    return it == impl_->hit_counts.end() ? 0 : it->second;
}

int HttpTestServer::total_hits() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int total = 0;
    for (const auto& [_, n] : impl_->hit_counts)
        total += n;
    return total;
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->recorded;
}

}  // namespace veyo::testing
