/*
 * Checks the text side of the server: turning raw request bytes into method, path and optional
 * range, and turning a response into the exact bytes of its head. Parsing is lenient about line
 * ends, spacing and cut-off heads, and fails only when the method or the path is missing. Encoding
 * is strict, because clients see these bytes as they are.
 */
#include "video_server/http_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veyo::video_server {
namespace {

// A non-empty error means that parsing must fail with that text; otherwise the other three fields
// are compared.
struct HeadCase {
    std::string bytes;
    std::string error;  // or expected method / path / range
    std::string method = "", path = "";
    std::optional<std::string> range = std::nullopt;
};

TEST(ParseRequestHead, Table) {
    // A repeated Range header takes the last value, and an empty one gives an empty string rather
    // than no range. A space before the colon or a folded line hides the header. A method with
    // characters not allowed in a token falls back to GET, while an unknown but well-formed one
    // passes through. The "\xA0" literal is split before "bytes" because b is a hex digit and
    // would be read as part of the escape.
    const std::vector<HeadCase> cases = {
        {"GET /t/abc HTTP/1.1\r\nHost: x\r\n\r\n", "", "GET", "/t/abc"},
        {"GET /t/abc HTTP/1.1\r\nRange: bytes=0-\r\n\r\n", "", "GET", "/t/abc", "bytes=0-"},
        {"GET /t/abc HTTP/1.1\r\nrange:  bytes=1-2 \t\r\n\r\n", "", "GET", "/t/abc", "bytes=1-2"},
        {"GET /t/abc\r\nRANGE: bytes=0-\r\nRange : bytes=0-\r\n\r\n", "", "GET", "/t/abc"},
        {"GET /x HTTP/1.1\r\nRange: bytes=1-\r\nRange: bytes=2-\r\n\r\n", "", "GET", "/x",
         "bytes=2-"},
        {"GET /x HTTP/1.1\r\nRange:\r\n\r\n", "", "GET", "/x", ""},
        {"GET /x HTTP/1.1\r\n\r\nRange: bytes=1-\r\n", "", "GET", "/x"},
        {"GET /x HTTP/1.1\nRange: bytes=3-\n\n", "", "GET", "/x", "bytes=3-"},
        {"GET /x HTTP/1.1\r\nRange: bytes=4-", "", "GET", "/x", "bytes=4-"},  // cut head
        {"GET /x HTTP/1.1\r\nRan", "", "GET", "/x"},
        {"GET /x HTTP/1.1\r\nX: 1\r\n Range: bytes=5-\r\n\r\n", "", "GET", "/x"},  // folded
        {"GET /x HTTP/1.1\r\nRange:\xC2\xA0"
         "bytes=6-\xE3\x80\x80\r\n\r\n",
         "", "GET", "/x", "bytes=6-"},  // Unicode white space around the value
        {"GET /x HTTP/1.1\r\nRange: a:b\r\n\r\n", "", "GET", "/x", "a:b"},
        {"  GET \t  /b/t/p?q=1#f   HTTP/1.0  ", "", "GET", "/b/t/p?q=1#f"},
        {"GET /x", "", "GET", "/x"},
        {"get /x HTTP/1.1\r\n\r\n", "", "get", "/x"},
        {"PROPFIND /x HTTP/1.1\r\n\r\n", "", "PROPFIND", "/x"},
        {"G@T /x HTTP/1.1\r\n\r\n", "", "GET", "/x"},
        {"\xff\xfe /x HTTP/1.1\r\n\r\n", "", "GET", "/x"},
        {"OPTIONS\xC2\xA0/x HTTP/1.1\r\n\r\n", "", "OPTIONS", "/x"},  // NBSP separates
        {"\r\nGET /x HTTP/1.1\r\n\r\n", "Missing HTTP method"},
        {"", "Missing HTTP method"},
        {" \t \r\n", "Missing HTTP method"},
        {"GET\r\n\r\n", "Missing HTTP path"},
        {"GET   \r\n", "Missing HTTP path"},
    };
    for (const auto& c : cases) {
        auto r = parse_request_head(c.bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok()) << c.bytes;
            EXPECT_EQ(r.error(), c.error) << c.bytes;
            // Skips the field checks, since a failed parse has no request to read.
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.bytes << ": " << r.error();
        EXPECT_EQ(r->method, c.method) << c.bytes;
        EXPECT_EQ(r->path, c.path) << c.bytes;
        EXPECT_EQ(r->range, c.range) << c.bytes;
    }
}

TEST(EncodeResponseHead, ExactBytesOfAPartialResponse) {
    // The end argument is exclusive: 10 and 21 give the inclusive header range 10-20 and a length
    // of 11.
    auto r = build_partial_response("video/mp4", 10, 21, 1000, std::string(11, 'x'));
    EXPECT_EQ(encode_response_head(r),
              "HTTP/1.1 206 Partial Content\r\n"
              "access-control-allow-origin: *\r\n"
              "access-control-expose-headers: Content-Length, Content-Range, Accept-Ranges, "
              "Content-Type\r\n"
              "content-type: video/mp4\r\n"
              "content-range: bytes 10-20/1000\r\n"
              "content-length: 11\r\n"
              "accept-ranges: bytes\r\n"
              "cache-control: no-store, no-cache, must-revalidate\r\n"
              "Connection: close\r\n\r\n");
}

TEST(EncodeResponseHead, LeavesOutUnprintableValuesAndLowerCasesNames) {
    // A header whose value holds non-ASCII bytes or line breaks is dropped whole; a tab is
    // allowed. Written out as it is, the CR LF in x-ctl would begin a header line of its own.
    OfflineResponse r{299,
                      {{"X-One", "a\tb"},
                       {"x-bad", "caf\xC3\xA9"},
                       {"x-ctl", "a\r\nInjected: 1"},
                       {"x-two", "2"}},
                      std::string()};
    EXPECT_EQ(encode_response_head(r),
              "HTTP/1.1 299 Unknown\r\nx-one: a\tb\r\nx-two: 2\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(encode_response_head(build_error_response("Forbidden"))
                    .starts_with("HTTP/1.1 403 Forbidden\r\n"));
}

TEST(ReasonPhrase, KnownAndUnknownCodes) {
    EXPECT_EQ(reason_phrase(203), "Non Authoritative Information");
    EXPECT_EQ(reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(reason_phrase(425), "Too Early");
    EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
    int known = 0;
    // Adds one for each code that has a phrase, so adding or removing any entry below 1000 changes
    // the total.
    for (int code = 0; code < 1000; ++code)
        known += reason_phrase(static_cast<std::uint16_t>(code)).has_value();
    EXPECT_EQ(known, 62);
    EXPECT_FALSE(reason_phrase(299).has_value());
}

}  // namespace
}  // namespace veyo::video_server
