/*
 * Runs http_perform against a local test server and checks how each situation is reported:
 * success, a request error before the response head, a body error after it, an error handed back
 * by the sink, or a cancellation. get() builds a request and fetch() runs it with a sink that
 * collects everything, while tests that need a handler to inspect or refuse write their own sink.
 * Routes are set up first, then the request runs to its end, and then the outcome is compared with
 * what the server recorded. The first and last tests cover the opening of libcurl and the status
 * texts without a server.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "http_test_server.h"
#include "platform/curl_library.h"

namespace veyo::platform {
namespace {

using testing::HttpTestServer;
using testing::TestRoute;

// Keeps one status for each on_head call, so an empty list means no head was handed over. The body
// holds whatever arrived, even when the outcome is an error.
struct Collected {
    HttpOutcome outcome;
    std::vector<long> heads;
    std::string body;
};

// The handlers refer to the local c, which works because http_perform returns only when the
// transfer is over. The request is copied, but a cancel pointer in it still points to the caller's
// flag.
Collected fetch(HttpRequest request) {
    Collected c;
    HttpSink sink;
    sink.on_head = [&](const HttpResponseHead& head) -> Result<void> {
        c.heads.push_back(head.status);
        return Ok();
    };
    sink.on_body = [&](std::string_view piece) -> Result<void> {
        c.body.append(piece);
        return Ok();
    };
    c.outcome = http_perform(request, sink);
    return c;
}

HttpRequest get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.user_agent = "TestAgent/1.0 (probe)";
    return r;
}

// libcurl is opened on first use: a library that is missing, or is not libcurl, is a
// clear reason that every request then gives, never a crash.
TEST(CurlLibrary, OpensLibcurlAndExplainsALibraryItCannotUse) {
    const CurlLibrary& system = curl_library();
    ASSERT_TRUE(system.loaded()) << system.failure;
    EXPECT_TRUE(system.failure.empty());
    EXPECT_NE(system.easy_setopt, nullptr);

    const CurlLibrary missing = open_curl_library("libveyo-no-such-library.so.9");
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.failure.find("libveyo-no-such-library.so.9"), std::string::npos)
        << missing.failure;

    // zlib's library does open, so this reaches the later failure, a missing symbol. The check
    // stops at "curl_" and so does not depend on which symbol is looked up first.
    const CurlLibrary other = open_curl_library("libz.so.1");
    EXPECT_FALSE(other.loaded());
    // A library that is refused leaves no function pointer set here, so nothing can call into the
    // wrong library.
    EXPECT_EQ(other.easy_init, nullptr);
    EXPECT_NE(other.failure.find("libz.so.1 has no curl_"), std::string::npos) << other.failure;
}

TEST(HttpClient, KeepsEveryResponseFieldInOrderAndReadsWhiteSpaceLeniently) {
    HttpTestServer server;
    TestRoute route;
    // The last value carries its own line break, so a line that begins with a tab follows. It is
    // expected back as a separate field, X-Fold, and not joined to X-Folded. In the padded value
    // the outer white space goes and the two inner spaces stay.
    route.headers = {{"X-Twice", "first"},
                     {"x-twice", "second"},
                     {"X-Padded", " \t padded  value \t"},
                     {"X-Named \t", "named"},
                     {"X-Folded", "a\r\n\tX-Fold: b"}};
    server.route("/fields", route);

    HttpResponseHead seen;
    HttpSink sink;
    sink.on_head = [&](const HttpResponseHead& head) -> Result<void> {
        seen = head;
        return Ok();
    };
    const auto out = http_perform(get(server.url("/fields")), sink);
    ASSERT_TRUE(out.ok()) << out.message;
    // Only the test's own fields are compared, so whatever else the server sends does not matter.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& h : seen.headers)
        if (h.name.starts_with("X-") || h.name.starts_with("x-"))
            fields.emplace_back(h.name, h.value);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"X-Twice", "first"}, {"x-twice", "second"}, {"X-Padded", "padded  value"},
        {"X-Named", "named"}, {"X-Folded", "a"},     {"X-Fold", "b"}};
    EXPECT_EQ(fields, expected);
    // Lookup ignores case and gives the first of repeated fields.
    EXPECT_EQ(seen.header("X-TWICE"), "first");
}

TEST(HttpClient, StreamsBodyWithOnlyTheUserAgentAndNoCompression) {
    HttpTestServer server;
    // 307200 bytes, so the body can arrive in many pieces. The running alphabet can reveal pieces
    // out of order, which a single repeated letter would hide.
    std::string body(300 * 1024, 'x');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    server.serve("/file", body);

    // The route is "/file" and the query takes no part in finding it; the recorded target below
    // shows that the query was sent in full.
    auto c = fetch(get(server.url("/file?sig=secret")));
    ASSERT_TRUE(c.outcome.ok()) << c.outcome.message;
    EXPECT_EQ(c.heads, std::vector<long>{200});
    EXPECT_EQ(c.body, body);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto req = server.requests()[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/file?sig=secret");
    EXPECT_EQ(req.header("User-Agent"), "TestAgent/1.0 (probe)");
    // header() gives an optional, so these checks demand that the field was not sent at all; an
    // empty value would fail them.
    EXPECT_FALSE(req.header("Accept-Encoding").has_value());
    EXPECT_FALSE(req.header("Cookie").has_value());
    EXPECT_FALSE(req.header("Authorization").has_value());
}

TEST(HttpClient, NonSuccessStatusReachesTheHeadHandlerAndTheSinkCanStop) {
    HttpTestServer server;
    TestRoute r;
    r.status = 500;
    r.reason = "Oops";
    r.body = "error page";
    server.route("/boom", r);

    HttpSink sink;
    bool body_seen = false;
    // A status of 500 is not an error to http_perform itself. The handler decides, and its refusal
    // ends the transfer before any body piece is handed over.
    sink.on_head = [](const HttpResponseHead& head) -> Result<void> {
        if (head.status != 200) return Err("refused " + std::to_string(head.status));
        return Ok();
    };
    sink.on_body = [&](std::string_view) -> Result<void> {
        body_seen = true;
        return Ok();
    };
    auto out = http_perform(get(server.url("/boom")), sink);
    EXPECT_EQ(out.error, HttpErrorKind::kSink);
    EXPECT_EQ(out.message, "refused 500");
    // The outcome keeps the head even though the sink refused it, so a caller can still see the
    // status.
    ASSERT_TRUE(out.head.has_value());
    EXPECT_EQ(out.head->status, 500);
    EXPECT_FALSE(body_seen);
}

TEST(HttpClient, BodySinkErrorComesBackUnchanged) {
    HttpTestServer server;
    server.serve("/f", std::string(200000, 'z'));
    // Only on_body is set: a sink may leave out a handler it does not need.
    HttpSink sink;
    sink.on_body = [](std::string_view) -> Result<void> { return Err("No space left on device"); };
    auto out = http_perform(get(server.url("/f")), sink);
    EXPECT_EQ(out.error, HttpErrorKind::kSink);
    EXPECT_EQ(out.message, "No space left on device");
}

TEST(HttpClient, FollowsUpToTheRedirectLimitAndNoFurther) {
    HttpTestServer server;
    server.serve("/final", "done");
    const std::string ten = server.redirect_chain("/ten", 10, "/final");
    const std::string eleven = server.redirect_chain("/eleven", 11, "/final");

    auto ok = fetch(get(server.url(ten)));
    ASSERT_TRUE(ok.outcome.ok()) << ok.outcome.message;
    EXPECT_EQ(ok.body, "done");
    EXPECT_EQ(ok.heads, std::vector<long>{200});  // redirect heads are not handed over
    // The head carries the address that answered in the end, not the one first asked for.
    EXPECT_EQ(ok.outcome.head->url, server.url("/final"));

    auto too_many = fetch(get(server.url(eleven)));
    EXPECT_EQ(too_many.outcome.error, HttpErrorKind::kRequest);
    EXPECT_NE(too_many.outcome.message.find("redirect"), std::string::npos);
    // The one hit on /final comes from the chain of ten. /eleven10 was still requested, so the
    // client followed redirects up to the limit before it gave up on the next one.
    EXPECT_EQ(server.hits("/final"), 1);
    EXPECT_EQ(server.hits("/eleven10"), 1);
}

TEST(HttpClient, RedirectsResolveRelativeTargetsAndRefuseOtherSchemes) {
    HttpTestServer server;
    server.serve("/a/target", "relative ok");
    // "target" is resolved against the folder of /a/start and gives /a/target.
    server.redirect("/a/start", "target", 307);
    server.redirect("/to-ftp", "ftp://127.0.0.1/x", 301);
    server.redirect("/to-file", "file:///etc/passwd", 308);

    auto rel = fetch(get(server.url("/a/start")));
    ASSERT_TRUE(rel.outcome.ok()) << rel.outcome.message;
    EXPECT_EQ(rel.body, "relative ok");

    for (const char* path : {"/to-ftp", "/to-file"}) {
        auto refused = fetch(get(server.url(path)));
        EXPECT_EQ(refused.outcome.error, HttpErrorKind::kRequest) << path;
        EXPECT_TRUE(refused.heads.empty());
    }

    HttpRequest guarded = get(server.url("/a/start"));
    // The callback receives the address already resolved to its absolute form. Its text becomes
    // the message unchanged, but the kind is kRequest, not kSink.
    guarded.allow_redirect = [](const std::string& url) -> Result<void> {
        return Err("not allowed: " + url);
    };
    auto vetoed = fetch(guarded);
    EXPECT_EQ(vetoed.outcome.error, HttpErrorKind::kRequest);
    EXPECT_EQ(vetoed.outcome.message, "not allowed: " + server.url("/a/target"));
}

TEST(HttpClient, RefusesUrlsThatAreNotHttpBeforeSendingAnything) {
    // libcurl can speak ftp, file and gopher itself, so these addresses are refused only as long
    // as the client limits the schemes.
    for (const char* url :
         {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url", "", "gopher://127.0.0.1:1/"}) {
        auto c = fetch(get(url));
        EXPECT_EQ(c.outcome.error, HttpErrorKind::kRequest) << url;
        EXPECT_FALSE(c.outcome.message.empty());
    }
}

TEST(HttpClient, FailuresBeforeTheHeadAreRequestErrorsAndAfterItBodyErrors) {
    HttpTestServer server;
    TestRoute cut;
    cut.body = std::string(100000, 'c');
    cut.cut_after = 40000;
    server.route("/cut", cut);

    TestRoute slow_head;
    slow_head.head_delay = std::chrono::milliseconds(3000);
    slow_head.body = "late";
    server.route("/slow-head", slow_head);

    TestRoute slow_body;
    slow_body.body = std::string(64, 's');
    slow_body.piece_size = 8;
    // Eight pieces with 400 ms between them take about 3 seconds, far beyond the 500 ms limit set
    // below, while the head arrives at once. The same timeout therefore counts as a body error
    // here and as a request error for /slow-head.
    slow_body.piece_delay = std::chrono::milliseconds(400);
    server.route("/slow-body", slow_body);

    auto c = fetch(get(server.url("/cut?token=abc123")));
    EXPECT_EQ(c.outcome.error, HttpErrorKind::kBody);
    EXPECT_EQ(c.heads, std::vector<long>{200});
    // Bytes received before the break have already gone to the sink, so a caller must be ready to
    // discard a partial body.
    EXPECT_EQ(c.body.size(), 40000u);
    // A query may carry a token or signature, so it must stay out of error messages, which tend to
    // end up in logs.
    EXPECT_EQ(c.outcome.message.find("token=abc123"), std::string::npos) << c.outcome.message;

    HttpRequest timed = get(server.url("/slow-head"));
    timed.total_timeout = std::chrono::milliseconds(500);
    auto head_late = fetch(timed);
    EXPECT_EQ(head_late.outcome.error, HttpErrorKind::kRequest) << head_late.outcome.message;

    timed.url = server.url("/slow-body");
    auto body_late = fetch(timed);
    EXPECT_EQ(body_late.outcome.error, HttpErrorKind::kBody) << body_late.outcome.message;

    // Nothing listens on the port any more.
    const std::string dead = server.url("/x?sig=secret-part");
    server.stop();
    auto refused = fetch(get(dead));
    EXPECT_EQ(refused.outcome.error, HttpErrorKind::kRequest);
    EXPECT_EQ(refused.outcome.message.find("secret-part"), std::string::npos);
}

TEST(HttpClient, CancelFlagStopsASlowTransfer) {
    HttpTestServer server;
    TestRoute slow;
    slow.body = std::string(1000, 's');
    slow.piece_size = 10;
    // 100 pieces at 100 ms each would take about 10 seconds; the flag is set after 300 ms, well
    // before the end.
    slow.piece_delay = std::chrono::milliseconds(100);
    server.route("/slow", slow);

    std::atomic<bool> cancel{false};
    HttpRequest r = get(server.url("/slow"));
    // The request holds only a pointer, so the flag must outlive every fetch that uses it.
    r.cancel = &cancel;
    // Needs its own thread because fetch blocks until the transfer ends.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    auto c = fetch(r);
    setter.join();
    EXPECT_EQ(c.outcome.error, HttpErrorKind::kCancelled);
    EXPECT_LT(c.body.size(), 1000u);

    // A flag set before the start sends nothing.
    auto before = fetch(r);
    // The flag is still set from the first run. The hit count stays at 1 because this second
    // request never reached the server.
    EXPECT_EQ(before.outcome.error, HttpErrorKind::kCancelled);
    EXPECT_EQ(server.hits("/slow"), 1);
}

// The proxy comes from the desktop's settings for each URL; without a desktop session
// they follow the environment, which this test sets.
TEST(HttpClient, UsesTheSystemProxyForEachUrl) {
    HttpTestServer proxy;
    const std::string target = "http://veyo-proxy-test.invalid/file?sig=x";
    // A plain http request through a proxy names the full URL, so the route is the whole address.
    // Names under .invalid never resolve, so this body can only have come through the proxy.
    proxy.serve("http://veyo-proxy-test.invalid/file", "via proxy");
    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    ::setenv("no_proxy", "", 1);
    // The variables are removed right after this call, before a failed check or a skip can leave
    // the test and pass them on to later ones.
    auto c = fetch(get(target));
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
    if (proxy.total_hits() == 0)
        GTEST_SKIP() << "the desktop's proxy settings ignore the environment";
    ASSERT_TRUE(c.outcome.ok()) << c.outcome.message;
    EXPECT_EQ(c.body, "via proxy");
    EXPECT_EQ(proxy.requests().at(0).target, target);
}

TEST(HttpClient, StatusTextUsesStandardPhrases) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
    // A code without a known phrase gives the bare number, with no space after it.
    EXPECT_EQ(http_status_text(599), "599");
    EXPECT_EQ(http_status_text(203), "203 Non-Authoritative Information");
    EXPECT_EQ(http_status_text(425), "425");
}

}  // namespace
}  // namespace veyo::platform
