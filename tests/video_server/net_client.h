#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <asio.hpp>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veyo::video_server::testing {

// An io_context with worker threads and a blocking pool, as the program's runtime has.
struct TestRuntime {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::thread_pool blocking{2};
    std::vector<std::thread> workers;
    explicit TestRuntime(int n = 2) {
        for (int i = 0; i < n; ++i)
            workers.emplace_back([this] { io.run(); });
    }
    ~TestRuntime() {
        work.reset();
        io.stop();
        for (auto& t : workers)
            t.join();
        blocking.join();
    }
};

// A plain blocking client socket with a receive time-out, so a server that never
// answers fails the test instead of hanging it.
struct Client {
    int fd = -1;
    Client() = default;
    explicit Client(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    bool connected() const { return fd >= 0; }
    void send(std::string_view bytes) const {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Everything until the server closes; "<timeout>" when it never does.
    std::string read_all() const {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0) return out;
            if (n < 0) return errno == EAGAIN ? out + "<timeout>" : out + "<error>";
            out.append(buf, static_cast<size_t>(n));
        }
    }
    std::string exchange(std::string_view request) const {
        send(request);
        return read_all();
    }
};

inline std::string body_of(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? "<no head>" : response.substr(at + 4);
}

}  // namespace veyo::video_server::testing
