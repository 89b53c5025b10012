/*
 * Runs a real server on the loopback interface and talks to it through plain blocking sockets, so
 * these tests cover what reaches the wire. The fixture supplies stored files and tokens, the
 * runtime supplies I/O threads and a blocking pool, and the server passes each parsed request to a
 * handler callback. Tests call start or build a server with their own callback, then read until
 * the connection closes, which marks the end of a response. Many finish with a normal request, to
 * show that the trouble before it did not stop the server.
 */
#include "video_server/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <asio.hpp>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "net_client.h"
#include "video_server/handler.h"

namespace veyo::video_server {
namespace {

using namespace std::chrono_literals;
using testing::body_of;
using testing::Client;
using testing::OfflineFixture;
using testing::TestRuntime;

// Declaration order matters: members are destroyed in reverse, so the server goes first, then the
// runtime it runs on, and last the fixture its handler reads.
struct LoopbackTest : ::testing::Test {
    OfflineFixture f;
    TestRuntime rt;
    std::unique_ptr<LoopbackServer> server;
    std::string data, url;

    // Not called from SetUp, so each test can choose its options or install another handler.
    void start(LoopbackServerOptions options = {}) {
        auto s = LoopbackServer::start(
            rt.io, rt.blocking,
            [this](const OfflineRequest& r) { return serve_offline_request(f.state, r); }, options);
        ASSERT_TRUE(s.ok()) << s.error();
        server = std::move(*s);
        ASSERT_NE(server->port(), 0);
    }
    void SetUp() override {
        // The alphabet repeats every 26 bytes, so a slice from a wrong offset nearly always
        // differs. Offset 100, for example, holds 'w', because 100 % 26 is 22.
        for (int i = 0; i < 3000; ++i)
            data.push_back(static_cast<char>('a' + i % 26));
        url = f.asset_url("i1_media_0", data, data.size());
    }
    // Extra header lines must bring their own CR LF, because the final one added here is the blank
    // line that ends the head.
    std::string get(const std::string& path, const std::string& extra = "") {
        Client c(server->port());
        return c.exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    }
    void expect_still_serving() { EXPECT_EQ(body_of(get(url)), data); }
};

TEST_F(LoopbackTest, ExactBytesOfAWholeFileAndARange) {
    start();
    EXPECT_EQ(get(url),
              "HTTP/1.1 200 OK\r\n"
              "access-control-allow-origin: *\r\n"
              "access-control-expose-headers: Content-Length, Content-Range, Accept-Ranges, "
              "Content-Type\r\n"
              "content-type: video/mp4\r\n"
              "content-length: 3000\r\n"
              "accept-ranges: bytes\r\n"
              "cache-control: no-store, no-cache, must-revalidate\r\n"
              "Connection: close\r\n\r\n" +
                  data);
    const std::string partial = get(url, "Range: bytes=100-199\r\n");
    EXPECT_TRUE(partial.starts_with("HTTP/1.1 206 Partial Content\r\n")) << partial;
    EXPECT_NE(partial.find("\r\ncontent-range: bytes 100-199/3000\r\n"), std::string::npos);
    EXPECT_EQ(body_of(partial), data.substr(100, 100));
    // A suffix range counts from the end: the last 10 of 3000 bytes start at 2990.
    EXPECT_EQ(body_of(get(url, "range: bytes=-10\r\n")), data.substr(2990));
}

TEST_F(LoopbackTest, RefusalsAreAnsweredWithTheirStatusAndNoBody) {
    start();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/t/0000", "HTTP/1.1 500 Internal Server Error\r\n"},
        {"/nope", "HTTP/1.1 403 Forbidden\r\n"},
        {url + "?q=1", "HTTP/1.1 500 Internal Server Error\r\n"},  // the query stays in it
    };
    for (const auto& [path, status_line] : cases) {
        const std::string r = get(path);
        EXPECT_TRUE(r.starts_with(status_line)) << path << ": " << r;
        // Ending on the blank line proves that no body follows the head.
        EXPECT_TRUE(r.ends_with("Connection: close\r\n\r\n")) << r;
    }
    Client c(server->port());
    // The malformed range does not matter for HEAD, which answers 200 with headers only.
    const std::string head = c.exchange("HEAD " + url + " HTTP/1.0\r\nRange: junk\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(body_of(head), "");
    EXPECT_TRUE(get(url, "Range: bytes=5000-\r\n").starts_with("HTTP/1.1 500 "));
}

TEST_F(LoopbackTest, HostileHeadsAreClosedUnansweredAndServingGoesOn) {
    start();
    // None of these yields both a method and a path. The run of 8192 letters fills the 8 KiB head
    // buffer without a space, and the 20000 line feeds leave unread input behind.
    const std::vector<std::string> hostile = {
        "\r\nGET / HTTP/1.1\r\n\r\n",
        "GET\r\n\r\n",
        " \t \r\n\r\n",
        std::string("\0\x01\x02\xff\xfe", 5),
        std::string(8192, 'A'),  // one endless token: no target
        std::string(20000, '\n'),
    };
    for (const auto& bytes : hostile) {
        Client c(server->port());
        ASSERT_TRUE(c.connected());
        c.send(bytes);
        // Nothing comes back; unread input left behind may turn the close into a reset.
        const std::string r = c.read_all();
        EXPECT_TRUE(r == "" || r == "<error>") << bytes.substr(0, 20) << " -> " << r;
    }
    // Odd but readable heads still get an answer.
    Client lower(server->port());
    // The method is readable but lower-case, so the handler refuses it with 405.
    EXPECT_TRUE(lower.exchange("get " + url + "\r\n\r\n").starts_with("HTTP/1.1 405 "));
    Client junk_method(server->port());
    // "G@T" is not a valid method token and is taken as GET; tabs separate it from the path.
    EXPECT_EQ(body_of(junk_method.exchange("G@T\t\t" + url + "\r\n\r\n")), data);
    expect_still_serving();
}

TEST_F(LoopbackTest, OnlyTheFirstReadCounts) {
    start();
    // A head longer than the buffer: the Range line past 8 KiB is never seen, and the
    // unread rest must not reset the connection under the answer.
    const std::string filler = "X-Filler: " + std::string(9000, 'f') + "\r\n";
    EXPECT_EQ(get(url, filler + "Range: bytes=0-0\r\n"), get(url));  // 200, the whole file
    // 24 MiB takes many writes, so a reset caused by the unread part of the request would show up
    // as a wrong body size.
    std::string large(24 << 20, 'L');
    const std::string large_url = f.asset_url("large_media_0", large, large.size());
    EXPECT_EQ(body_of(get(large_url, filler)).size(), large.size());

    // A head in two segments is parsed from the first.
    Client c(server->port());
    c.send("GET " + url + " HTTP/1.1\r\n");
    // Gives the server time to read the first segment alone, so that the Range line arrives too
    // late to count.
    std::this_thread::sleep_for(300ms);
    c.send("Range: bytes=0-0\r\n\r\n");
    const std::string r = c.read_all();
    EXPECT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << r.substr(0, 40);
    EXPECT_EQ(body_of(r), data);
}

TEST_F(LoopbackTest, SilentConnectionsTimeOutWhileOthersAreServed) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Both ends of each connection live in this process, so an idle client costs two descriptors.
    // 1000 clients need about 2000, which fits in 4096; with a limit of 1024, a quarter gives 256
    // clients and 512 descriptors.
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    const int idle_count = lim.rlim_cur >= 4096 ? 1000 : static_cast<int>(lim.rlim_cur / 4);

    start({.head_timeout = 1500ms});
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < idle_count; ++i) {
        idle.push_back(std::make_unique<Client>(server->port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    for (int i = 0; i < 20; ++i)
        expect_still_serving();
    // Each silent connection is closed without an answer once its head time is up.
    for (auto& c : idle)
        EXPECT_EQ(c->read_all(), "");
}

TEST_F(LoopbackTest, ClientDroppingMidBodyIsNormal) {
    const auto big = f.root / "big.bin";
    {
        // Writing only the last byte makes a sparse 64 MiB file, large enough that the body is
        // still being sent when the client leaves.
        std::ofstream out(big, std::ios::binary);
        out.seekp((64 << 20) - 1);
        out.put('\0');
    }
    // The recorded size is 0, so the length is taken from the file on disk.
    ASSERT_TRUE(
        lesson::register_asset(f.registry, {big, "L1", "big_media_0", "video/mp4", 0}).ok());
    const std::string big_url =
        "/t/" + *lesson::issue_asset_stream_token(f.tokens, "L1", "big_media_0",
                                                  lesson::kStreamTokenLifetime);
    start();
    for (int i = 0; i < 10; ++i) {
        Client c(server->port());
        c.send("GET " + big_url + " HTTP/1.1\r\nRange: bytes=" + std::to_string(i) + "-\r\n\r\n");
        char buf[4096];
        // Waits for the first bytes, so that the drop happens after the response has begun.
        ASSERT_GT(::recv(c.fd, buf, sizeof buf, 0), 0);
        // Lingering switched on with zero seconds makes the close in the client's destructor send
        // a reset instead of an orderly shutdown.
        linger hard{1, 0};  // reset, as a media element abandoning a range does
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    expect_still_serving();
}

TEST_F(LoopbackTest, FileThatShrinksAfterTheCheckEndsTheConnection) {
    const auto path = *f.state.asset_file_path("L1", "i1_media_0");
    // The wrapper runs the normal handler first and shortens the file before returning, which puts
    // the change between building the head and sending the body.
    auto s = LoopbackServer::start(rt.io, rt.blocking, [&](const OfflineRequest& r) {
        auto response = serve_offline_request(f.state, r);
        std::filesystem::resize_file(path, 1000);  // after the size check, before the body
        return response;
    });
    ASSERT_TRUE(s.ok());
    server = std::move(*s);
    const std::string r = get(url);
    // The head still promises 3000 bytes, because it was built before the file shrank.
    EXPECT_NE(r.find("\r\ncontent-length: 3000\r\n"), std::string::npos) << r.substr(0, 200);
    // An exact match also shows an orderly close, since the client appends a marker after a
    // time-out or a socket error.
    EXPECT_EQ(body_of(r), data.substr(0, 1000));  // cut short, then closed: no hang
}

TEST_F(LoopbackTest, HandlerThatThrowsIsAnswered500AndServingGoesOn) {
    auto s = LoopbackServer::start(rt.io, rt.blocking, [&](const OfflineRequest& r) {
        if (r.path == "/boom") throw std::runtime_error("handler failed");
        return serve_offline_request(f.state, r);
    });
    ASSERT_TRUE(s.ok());
    server = std::move(*s);
    // Three throws are more than the two threads in the blocking pool, so losing a thread per
    // throw would leave none to answer.
    for (int i = 0; i < 3; ++i) {  // more than once: the pool thread must survive it
        const std::string r = get("/boom");
        EXPECT_TRUE(r.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << r;
        EXPECT_EQ(body_of(r), "");
    }
    expect_still_serving();
}

TEST_F(LoopbackTest, AcceptLoopSurvivesRunningOutOfDescriptors) {
    // With a 20 ms pause, the 300 ms wait below leaves room for up to about 15 failed accepts.
    start({.accept_backoff = 20ms});
    // The client's socket exists before the limit drops to the lowest free descriptor
    // number: from then on the server's accept cannot get a descriptor (EMFILE).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Takes ownership of the descriptor, so it is closed however the test ends.
    Client waiting;
    waiting.fd = fd;
    // dup returns the lowest unused number, and closing it at once makes that number free again.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If 12 is the lowest free one, a limit of
    // 12 permits only 0 to 11, all in use. The hard limit is unchanged, so the soft one can be
    // raised again.
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection from the listen queue before the server accepts it. The
    // result is checked only after the limit is restored, because a failed assertion returns at
    // once and would leave the process short of descriptors.
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::this_thread::sleep_for(300ms);  // several failed accepts meanwhile
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0);
    // The default-constructed client sets no receive time-out, so it is set here by hand.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    waiting.send("GET " + url + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(body_of(waiting.read_all()), data);
    expect_still_serving();
}

// A 2 GiB sparse file sent whole, in a child process whose address space is capped
// well below the file's size: memory stays flat however large the body.
[[noreturn]] void stream_two_gib_under_cap() {
    // With glibc, each extra malloc arena reserves a large stretch of address space, which would
    // count against the cap below even when unused.
    mallopt(M_ARENA_MAX, 1);
    OfflineFixture f;
    const auto big = f.root / "two-gib.bin";
    const std::uint64_t size = 2ull << 30;
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('z');
    }
    // Each failure has its own exit code, from 2 to 6, so the death test's report tells which step
    // failed.
    if (!lesson::register_asset(f.registry, {big, "L1", "v_media_0", "video/mp4", size}).ok())
        std::exit(2);
    const std::string path = "/t/" + *lesson::issue_asset_stream_token(
                                         f.tokens, "L1", "v_media_0", lesson::kStreamTokenLifetime);
    TestRuntime rt;
    auto server = LoopbackServer::start(rt.io, rt.blocking, [&](const OfflineRequest& r) {
        return serve_offline_request(f.state, r);
    });
    if (!server.ok()) std::exit(3);
    // 768 MiB is well under the 2048 MiB of the file, so mapping or buffering it whole would fail.
    rlimit cap{768ull << 20, 768ull << 20};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) std::exit(4);

    Client c((*server)->port());
    c.send("GET " + path + " HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
    static char buf[1 << 16];
    std::uint64_t total = 0;
    std::string head;
    char last = 0;
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        last = buf[n - 1];
        // Keeps only the start of the stream, at most 511 + 512 = 1023 bytes, so the test does not
        // hold the body in memory either.
        if (head.size() < 512) head.append(buf, static_cast<size_t>(std::min<ssize_t>(n, 512)));
    }
    const auto head_end = head.find("\r\n\r\n");
    if (head.find("\r\ncontent-range: bytes 0-2147483647/2147483648\r\n") == std::string::npos)
        std::exit(5);
    // The total must be the head, its 4-byte blank-line marker and all 2^31 body bytes. The size
    // is one more than a signed 32-bit integer can hold, so a narrow counter would show here.
    if (total != head_end + 4 + size || last != 'z') std::exit(6);
    std::exit(0);
}

TEST(LoopbackMemory, TwoGibFileStreamsUnderAnAddressSpaceCap) {
    // This style starts the test program afresh for the child instead of carrying on from a bare
    // fork, which suits code with threads. The address space cap stays in the child and does not
    // touch other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stream_two_gib_under_cap(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veyo::video_server
