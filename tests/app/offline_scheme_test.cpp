/*
 * Follows a veyo-offline URI through to its answer: URI and headers become a request, the request
 * gets a status, headers and perhaps a stream, and the stream hands out a slice of a file piece by
 * piece. The drain helper reads such streams and holds them to their stated length. The last test
 * takes the same route in a child process with little address space, where a body held whole in
 * memory could not fit.
 */
#include "app/offline_scheme.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../video_server/fixture.h"
#include "video_server/file_body.h"

namespace veyo::app {
namespace {

// Query and fragment are cut off, but percent escapes stay as written. A URI with a host and no
// path gives "/", while an empty URI gives an empty path.
TEST(OfflineScheme, BuildsTheRequestFromTheUri) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        {"veyo-offline://localhost/t/abc", "/t/abc"},
        {"veyo-offline://localhost/t/abc?x=1#frag", "/t/abc"},
        {"veyo-offline://localhost/b/tok/a%20b/index.html", "/b/tok/a%20b/index.html"},
        {"veyo-offline://localhost", "/"},
        {"veyo-offline://localhost?x", "/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offline_request_from("GET", c.uri, {}).path, c.path) << c.uri;
    }
}

// The header name matches in any letter case, and of two matches the first in list order counts.
TEST(OfflineScheme, TakesTheFirstPrintableRangeHeader) {
    auto two = offline_request_from("GET", "veyo-offline://localhost/t/x",
                                    {{"Range", "bytes=5-"}, {"range", "bytes=9-"}});
    EXPECT_EQ(two.range, "bytes=5-");
    auto lower =
        offline_request_from("HEAD", "veyo-offline://localhost/t/x", {{"rAnGe", "bytes=0-\t"}});
    EXPECT_EQ(lower.method, "HEAD");
    EXPECT_EQ(lower.range, "bytes=0-\t");
    // The literal is split because a hex escape swallows following hex digits: "\x010" would be
    // one character. The control character makes the whole value count as absent, though a tab is
    // accepted above.
    auto odd = offline_request_from("GET", "veyo-offline://localhost/t/x",
                                    {{"Range",
                                      "bytes=\x01"
                                      "0-"}});
    EXPECT_FALSE(odd.range.has_value());
    auto none = offline_request_from("GET", "veyo-offline://localhost/t/x", {{"Accept", "*/*"}});
    EXPECT_FALSE(none.range.has_value());
}

// Drains a streamed body in small pieces, as the web view does.
Result<std::string> drain(shell::SchemeBodyStream& stream, std::size_t piece = 4) {
    std::string out;
    char buf[64];
    while (out.size() < stream.length) {
        auto n = stream.read(std::span<char>(buf, std::min(piece, sizeof buf)));
        if (!n) return std::move(n).take_error();
        // A zero read before length bytes have arrived is a short body; without this check the
        // loop would spin forever.
        if (*n == 0) return Err("ended early");
        out.append(buf, *n);
    }
    // One more read must give zero, which shows that the stream stops at its slice even when the
    // file goes on.
    auto after = stream.read(std::span<char>(buf, sizeof buf));
    if (!after || *after != 0) return Err("read past the slice");
    return out;
}

TEST(OfflineScheme, StreamsFileSlicesAndRefusesATornRead) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / ("veyo-scheme-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << "0123456789";
    auto handle = open_file_for_reading(file);
    ASSERT_TRUE(handle.ok()) << handle.error();
    // The numbers are start and length: five bytes from offset 3 of "0123456789" are "34567".
    auto part = file_body_stream(video_server::FileBody{*handle, 3, 5});
    EXPECT_EQ(part.length, 5u);
    auto bytes = drain(part);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, "34567");
    // The file shrank after it was opened: no partial body passes as whole.
    fs::resize_file(file, 5);
    // Asks for bytes 3 to 6 through the handle opened earlier, but only 3 and 4 are left, so drain
    // has to fail.
    auto torn = file_body_stream(video_server::FileBody{*handle, 3, 4});
    EXPECT_FALSE(drain(torn).ok());
    fs::remove(file);
}

TEST(OfflineScheme, AnswersWithHeadersAndAStreamedBodyOrAnEmptyRefusal) {
    video_server::testing::OfflineFixture f;
    const std::string data = "abcdefghijklmnopqrstuvwxyz";
    const std::string url = f.asset_url("i1_media_0", data, data.size());

    // Both ends of a range count, so 2-5 is four bytes. The added query must not disturb the token
    // lookup.
    auto ranged = answer_offline_scheme_request(
        f.state, {"GET", "veyo-offline://localhost" + url + "?x=1", {{"Range", "bytes=2-5"}}});
    EXPECT_EQ(ranged.status, 206);
    EXPECT_TRUE(std::count(ranged.headers.begin(), ranged.headers.end(),
                           std::pair<std::string, std::string>{"content-range", "bytes 2-5/26"}));
    ASSERT_TRUE(ranged.stream.has_value());
    EXPECT_EQ(*drain(*ranged.stream), "cdef");

    auto whole =
        answer_offline_scheme_request(f.state, {"GET", "veyo-offline://localhost" + url, {}});
    EXPECT_EQ(whole.status, 200);
    ASSERT_TRUE(whole.stream.has_value());
    // Pieces of 7 do not divide 26 evenly, so the final piece is a short one.
    EXPECT_EQ(*drain(*whole.stream, 7), data);

    struct Case {
        std::string method, uri;
        int status;
    };
    // The first token has the right length but was not issued. The POST uses a URL that just
    // worked with GET, so only the method can be the cause.
    const Case refusals[] = {
        {"GET", "veyo-offline://localhost/t/" + std::string(64, 'a'), 500},
        {"GET", "veyo-offline://localhost/elsewhere", 403},
        {"POST", "veyo-offline://localhost" + url, 405},
    };
    for (const auto& c : refusals) {
        auto r = answer_offline_scheme_request(f.state, {c.method, c.uri, {}});
        EXPECT_EQ(r.status, c.status) << c.uri;
        EXPECT_TRUE(r.body.empty()) << c.uri;
        EXPECT_FALSE(r.stream.has_value()) << c.uri;
    }
}

// A 2 GiB sparse file through the scheme in a child process whose address space is
// capped well below the file's size: the answer holds one piece at a time.
[[noreturn]] void stream_two_gib_through_the_scheme_under_cap() {
    // glibc reserves a block of address space for each extra arena, which would count against the
    // cap set below.
    mallopt(M_ARENA_MAX, 1);
    video_server::testing::OfflineFixture f;
    const auto big = f.root / "two-gib.bin";
    const std::uint64_t size = 2ull << 30;
    {
        std::ofstream out(big, std::ios::binary);
        // Writing only the last byte gives the file its full length, and the 'z' marks its end for
        // the check after the loop.
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('z');
    }
    // Each failing step exits with its own code, so the death test's report tells where the child
    // stopped.
    if (!lesson::register_asset(f.registry, {big, "L1", "v_media_0", "video/mp4", size}).ok())
        std::exit(2);
    const std::string uri = "veyo-offline://localhost/t/" +
                            *lesson::issue_asset_stream_token(f.tokens, "L1", "v_media_0",
                                                              lesson::kStreamTokenLifetime);
    // The cap of 768 MiB comes after the setup and before the request, so it covers the answer and
    // all reads.
    rlimit cap{768ull << 20, 768ull << 20};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) std::exit(4);

    auto response = answer_offline_scheme_request(f.state, {"GET", uri, {}});
    if (response.status != 200 || !response.stream || response.stream->length != size) std::exit(5);
    static char buf[1 << 16];
    std::uint64_t total = 0;
    char last = 0;
    for (;;) {
        auto n = response.stream->read(std::span<char>(buf, sizeof buf));
        if (!n) std::exit(6);
        if (*n == 0) break;
        total += *n;
        // The index is valid because a zero read has already left the loop.
        last = buf[*n - 1];
    }
    // The total alone could match with wrong bytes; the 'z' shows that the reads reached the end
    // of the file.
    std::exit(total == size && last == 'z' ? 0 : 7);
}

TEST(OfflineSchemeMemory, TwoGibFileStreamsUnderAnAddressSpaceCap) {
    // In this style the child runs the test binary afresh instead of going on from a fork of this
    // process. The address space limit stays in the child, so later tests are unaffected.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stream_two_gib_through_the_scheme_under_cap(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veyo::app
