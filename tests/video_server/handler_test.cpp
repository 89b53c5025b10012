#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "video_server/handler.h"

namespace veyo::video_server {
namespace {

using testing::body_bytes;
using testing::header;
using testing::OfflineFixture;

// Flattens a handler result so that successes and failures fit the same table checks.
struct Outcome {
    int status;
    std::string error;  // the handler's text, empty on success
};

// A failed result carries only text, so its status is taken from build_error_response, which maps
// that text to a code. A changed error message can therefore change the status too.
Outcome serve(OfflineFixture& f, const std::string& method, const std::string& path,
              std::optional<std::string> range = std::nullopt) {
    auto r = serve_offline_request(f.state, {method, path, std::move(range)});
    if (!r.ok()) return {build_error_response(r.error()).status, r.error()};
    return {r->status, ""};
}

struct HandlerTest : ::testing::Test {
    OfflineFixture f;
    std::string asset_path, bundle;

    void SetUp() override {
        // Recorded size and stored bytes agree at 1000 here; tests about mismatched sizes store
        // their own assets.
        asset_path = f.asset_url("i1_media_0", std::string(1000, 'v'), 1000);
        // Position matters: entry i is stored on disk as page_bundle_i. The file css\site.css is
        // entry 5, so its bytes are in page_bundle_5, and missing.js is entry 8, for which nothing
        // is written.
        f.bundles["page"] = {
            {"/pages/index.html", "text/html", 5},
            {"PAGES/INDEX.HTML", "text/html", 5},  // same key: never served
            {"s p/\xC3\xA0.html", "text/html", 3},
            {"a%zz.html", "text/html", 1},
            {"a%4", "text/html", 1},
            {"css\\site.css", "text/css", 2},
            {".../b.html", "text/html", 1},
            {"..b.html", "text/html", 1},
            {"missing.js", "text/javascript", 9},
        };
        f.bundles["empty"] = {};
        // Lengths equal the sizes in the manifest, because a GET fails when the stored file is
        // shorter than its recorded size. The contents all differ, so a body tells which entry was
        // served.
        const std::vector<std::pair<int, std::string>> on_disk = {
            {0, "INDEX"}, {1, "other"}, {2, "spa"}, {3, "z"},
            {4, "4"},     {5, "cs"},    {6, "d"},   {7, "e"}};
        for (const auto& [i, bytes] : on_disk)
            f.write_asset("L1", "page_bundle_" + std::to_string(i), bytes);
        bundle = "/b/" + f.bundle_token("page");
    }
};

TEST_F(HandlerTest, RefusalsTable) {
    // Drops the three characters of "/t/" or "/b/", leaving the bare token to be recombined with
    // other prefixes.
    const std::string asset_token = asset_path.substr(3);
    const std::string bundle_token = bundle.substr(3);
    // Mints a token that has already run out, without waiting. The clock is set back by one
    // lifetime L, so a token issued at t - L for L expires at t, which the real clock has reached
    // by the time of the request.
    const std::string expired = [&] {
        auto t = f.tokens.now();
        f.tokens.now = [t] { return t - lesson::kStreamTokenLifetime; };
        auto token = lesson::issue_asset_stream_token(f.tokens, "L1", "i1_media_0",
                                                      lesson::kStreamTokenLifetime);
        // The real clock must be back before the tokens below are issued, or they would be born
        // expired as well.
        f.tokens.now = [] { return lesson::MonotonicClock::now(); };
        return *token;
    }();
    // These three tokens are themselves valid and fail one stage later: no such asset is
    // registered, the lesson has no such item, or the lesson has no stored manifest.
    const std::string unregistered = *lesson::issue_asset_stream_token(
        f.tokens, "L1", "i9_media_0", lesson::kStreamTokenLifetime);
    const std::string no_item = *lesson::issue_stream_token(
        f.tokens, "L1", lesson::StreamTarget::bundle("nope"), lesson::kStreamTokenLifetime);
    const std::string other_lesson = *lesson::issue_stream_token(
        f.tokens, "L2", lesson::StreamTarget::bundle("page"), lesson::kStreamTokenLifetime);

    struct Case {
        std::string path;
        int status;
        std::string error;
    };
    // A wrong shape or a token of the wrong kind gives 403, an unknown or expired token 500, and a
    // missing asset, item or file 404. Tokens are compared as sent: "%41" is not decoded and
    // "?x=1" stays part of the token. Bundle paths are decoded once, so "%25%32%65" becomes the
    // harmless text "%2e". The text with a NUL needs its length given, 35 characters of message
    // plus 15 of name, since a plain C string would end at the NUL.
    const std::vector<Case> cases = {
        {"", 403, "Forbidden"},
        {"/", 403, "Forbidden"},
        {"/t", 403, "Forbidden"},
        {"/t/", 403, "Forbidden"},
        {"/t/ \t", 403, "Forbidden"},
        {"/x/abc", 403, "Forbidden"},
        {"/T/" + asset_token, 403, "Forbidden"},
        {"/tt/abc", 403, "Forbidden"},
        {"/t/abc/def", 403, "Forbidden"},
        {asset_path + "/x", 403, "Forbidden"},
        {"/t/" + bundle_token, 403, "Forbidden"},                 // bundle token on /t/
        {"/b/" + asset_token + "/index.html", 403, "Forbidden"},  // asset token on /b/
        {"/b//index.html", 403, "Forbidden"},
        {"/t/%41" + asset_token.substr(1), 500, "Invalid or expired stream token"},
        {asset_path + "?x=1", 500, "Invalid or expired stream token"},
        {"/t/" + expired, 500, "Invalid or expired stream token"},
        {"/b/" + expired + "/index.html", 500, "Invalid or expired stream token"},
        {"/t/" + unregistered, 404, "Stream asset not registered"},
        {bundle, 400, "Bad Request: missing bundle path"},
        {bundle + "/", 400, "Bad Request: empty bundle path"},
        {bundle + "/?lang=vi", 400, "Bad Request: empty bundle path"},
        {bundle + "/#top", 400, "Bad Request: empty bundle path"},
        {bundle + "/a/../b.html", 403, "Forbidden: path traversal"},
        {bundle + "/..", 403, "Forbidden: path traversal"},
        {bundle + "/../../../etc/passwd", 403, "Forbidden: path traversal"},
        {bundle + "/%2E%2E/b.html", 403, "Forbidden: path traversal"},
        {bundle + "/%2e%2e/b.html", 403, "Forbidden: path traversal"},
        {bundle + "/a%2F..%2Fb.html", 403, "Forbidden: path traversal"},
        {bundle + "/pages/..", 403, "Forbidden: path traversal"},
        // Not traversal, and never a file-system path either: only a manifest key.
        {bundle + "/..%5C..%5Cetc%5Cpasswd", 404,
         "Bundle file not found in manifest: ..\\..\\etc\\passwd"},
        {bundle + "/%2Fetc%2Fpasswd", 404, "Bundle file not found in manifest: /etc/passwd"},
        {bundle + "/index.html%00.png", 404,
         std::string("Bundle file not found in manifest: index.html\0.png", 50)},
        {bundle + "/" + std::string(5000, 'a'), 404,
         "Bundle file not found in manifest: " + std::string(5000, 'a')},
        {bundle + "/%25%32%65%25%32%65/x", 404, "Bundle file not found in manifest: %2e%2e/x"},
        {bundle + "/missing.js", 404, "Bundle file not downloaded: missing.js"},
        {"/b/" + no_item + "/a.html", 404, "Lesson item not found: nope"},
        {"/b/" + other_lesson + "/a.html", 500, "Manifest not stored — please download first"},
    };
    for (const auto& c : cases) {
        auto out = serve(f, "GET", c.path);
        EXPECT_EQ(out.status, c.status) << c.path;
        EXPECT_EQ(out.error, c.error) << c.path;
    }
    // A file missing on disk is not registered by its failed first request.
    EXPECT_FALSE(
        lesson::find_registered_asset(f.registry, "L1", "page_bundle_8").value().has_value());
}

// Request path and manifest key are compared in a common form: letter case is ignored, backslashes
// count as slashes, and outer slashes and white space are dropped. An incomplete escape such as
// "%zz" or "%4" stays literal, and names with dots such as "..." or "..b.html" are ordinary names.
TEST_F(HandlerTest, BundlePathsMatchManifestKeys) {
    struct Case {
        std::string path;  // after "/b/<token>/"
        std::string body;
    };
    const std::vector<Case> cases = {
        {"pages/index.html", "INDEX"},
        {"Pages/Index.HTML?lang=vi", "INDEX"},  // first of the two case twins
        {"pages%5Cindex.html", "INDEX"},
        {"pages\\index.html#frag", "INDEX"},
        {"/pages/index.html/", "INDEX"},
        {"%20pages/index.html%09", "INDEX"},
        {"s%20p/%C3%A0.html", "spa"},
        {"s p/%c3%a0.html", "spa"},
        {"a%zz.html", "z"},
        {"a%4", "4"},
        {"css/site.css", "cs"},
        {".../b.html", "d"},
        {"..b.html", "e"},
    };
    for (const auto& c : cases) {
        auto r = serve_offline_request(f.state, {"GET", bundle + "/" + c.path, std::nullopt});
        // Stops at the first failure, because reading the status or body of a failed result would
        // be meaningless.
        ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
        EXPECT_EQ(r->status, 200) << c.path;
        EXPECT_EQ(body_bytes(r->body), c.body) << c.path;
    }
    // Registered on first use with the manifest's type and size, not the disk's.
    auto rec = lesson::find_registered_asset(f.registry, "L1", "page_bundle_0").value();
    // Must hold before the record is dereferenced below.
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->content_type, "text/html");
    EXPECT_EQ(rec->size_bytes, 5u);
}

TEST_F(HandlerTest, RegisteredBundleFileDeletedLaterFailsWith500) {
    // This first request registers the file. Without it, the deleted file would be reported as 404
    // "not downloaded", as missing.js is, rather than as a 500 from opening it.
    ASSERT_EQ(serve(f, "GET", bundle + "/css/site.css").status, 200);
    std::filesystem::remove(*f.state.asset_file_path("L1", "page_bundle_5"));
    auto out = serve(f, "GET", bundle + "/css/site.css");
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.error, "No such file or directory");
    EXPECT_EQ(serve(f, "HEAD", bundle + "/css/site.css").status, 200);  // recorded size
}

TEST_F(HandlerTest, MethodsAreToldApartOnlyAfterTheLookups) {
    // The file behind this record does not exist: HEAD and OPTIONS must not open it.
    const std::string ghost = "/t/" + *lesson::issue_asset_stream_token(
                                          f.tokens, "L1", "ghost", lesson::kStreamTokenLifetime);
    ASSERT_TRUE(lesson::register_asset(f.registry,
                                       {f.root / "nowhere.bin", "L1", "ghost", "video/mp4", 5000})
                    .ok());

    // A 204 shows that a preflight succeeds from the record alone.
    auto pre = serve_offline_request(f.state, {"OPTIONS", ghost, std::nullopt});
    ASSERT_TRUE(pre.ok());
    EXPECT_EQ(pre->status, 204);

    // HEAD ignores the Range header, so even a malformed one gives 200 with the full recorded
    // length.
    auto head = serve_offline_request(f.state, {"HEAD", ghost, "bytes=oops"});
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(header(*head, "content-length"), "5000");
    EXPECT_EQ(body_length(head->body), 0u);

    // Method names are case-sensitive, so lower-case "get" and "head" are refused like POST.
    for (std::string m : {"POST", "PUT", "DELETE", "get", "head"})
        EXPECT_EQ(serve(f, m, ghost).status, 405) << m;
    // A bad token wins over the method: even OPTIONS gets 500 here instead of 204.
    EXPECT_EQ(serve(f, "OPTIONS", "/t/deadbeef").status, 500);
    // GET passes the same lookups and fails only on opening the file.
    EXPECT_EQ(serve(f, "GET", ghost).error, "No such file or directory");
}

TEST_F(HandlerTest, GetServesTheWholeFileOrARangeFromTheOpenFile) {
    auto full = serve_offline_request(f.state, {"GET", asset_path, std::nullopt});
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->status, 200);
    EXPECT_EQ(header(*full, "content-length"), "1000");
    EXPECT_EQ(header(*full, "content-type"), "video/mp4");
    EXPECT_EQ(body_bytes(full->body), std::string(1000, 'v'));

    // An open-ended range over the whole file is still a partial response, so the status is 206
    // although the body equals the full one.
    auto from0 = serve_offline_request(f.state, {"GET", asset_path, "bytes=0-"});
    ASSERT_TRUE(from0.ok());
    EXPECT_EQ(from0->status, 206);
    EXPECT_EQ(header(*from0, "content-range"), "bytes 0-999/1000");
    EXPECT_EQ(body_bytes(from0->body), std::string(1000, 'v'));

    auto mid = serve_offline_request(f.state, {"GET", asset_path, "bytes=10-20"});
    ASSERT_TRUE(mid.ok());
    EXPECT_EQ(header(*mid, "content-range"), "bytes 10-20/1000");
    // Range ends are inclusive: 10-20 covers 20 - 10 + 1 = 11 bytes. The body is an offset and a
    // length into the file, not a copy of the bytes.
    const auto& slice = std::get<FileBody>(mid->body);
    EXPECT_EQ(slice.offset, 10u);
    EXPECT_EQ(slice.length, 11u);

    // The last valid position is 999, so a start at 1000 is out of range and is answered with 500.
    EXPECT_EQ(serve(f, "GET", asset_path, "bytes=1000-").status, 500);
    // A Range header that is present but empty is an error, unlike an absent one, which means the
    // whole file.
    EXPECT_EQ(serve(f, "GET", asset_path, "").error, "Unsupported Range header: ");
}

TEST_F(HandlerTest, RecordedSizesAgainstTheFileOnDisk) {
    // Recorded 0 and stored empty: an empty 200 without opening anything.
    auto empty = f.asset_url("e_media_0", "", 0, "application/octet-stream");
    auto r = serve_offline_request(f.state, {"GET", empty, std::nullopt});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(header(*r, "content-length"), "0");
    // The body is held as a string, not a FileBody, so there is no file to stream.
    EXPECT_TRUE(std::holds_alternative<std::string>(r->body));

    // Recorded 0: the length on disk counts.
    auto unknown = f.asset_url("u_audio_0", "abc", 0, "application/octet-stream");
    r = serve_offline_request(f.state, {"GET", unknown, std::nullopt});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(header(*r, "content-length"), "3");
    EXPECT_EQ(header(*r, "content-type"), "audio/mpeg");

    // Recorded larger than the file: GET fails before any header, HEAD keeps the record.
    auto short_file = f.asset_url("s_media_0", std::string(100, 's'), 1000);
    auto out = serve(f, "GET", short_file);
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.error, "Stored file is shorter than the selected range (100 < 1000 bytes)");
    // Only the selected bytes have to exist: 0-99 fits the 100 bytes on disk although the record
    // claims 1000.
    EXPECT_EQ(serve(f, "GET", short_file, "bytes=0-99").status, 206);
    EXPECT_EQ(serve(f, "HEAD", short_file).status, 200);
}

TEST_F(HandlerTest, AThrowInsideBecomesBackgroundTaskFailed) {
    // Replaces the callback that supplies manifest entries. The exception must come back as an
    // ordinary error result with a fixed text, and its own message is not passed on.
    f.state.bundle_files = [](const std::string&,
                              const std::string&) -> Result<std::vector<BundleFileInfo>> {
        throw std::runtime_error("payload reader failed");
    };
    auto out = serve(f, "GET", bundle + "/pages/index.html");
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.error, "background task failed");
}

TEST(DecodeBundlePath, Table) {
    // The path is cut at whichever of "?" and "#" comes first, then decoded once. A byte that is
    // not valid UTF-8, such as 0xFF, becomes U+FFFD, written EF BF BD. Backslashes are kept, so
    // "..\x" is one segment here and not a parent step.
    const std::vector<std::pair<std::string, std::string>> decode = {
        {"a/b.html?x#y", "a/b.html"}, {"a#b?c", "a"},
        {"%C3%A0", "\xC3\xA0"},       {"%FF.html", "\xEF\xBF\xBD.html"},
        {"%252e%252e/x", "%2e%2e/x"}, {"a/.../b", "a/.../b"},
        {"..\\x", "..\\x"},
    };
    for (const auto& [in, out] : decode) {
        auto r = decode_bundle_path(in);
        ASSERT_TRUE(r.ok()) << in;
        EXPECT_EQ(*r, out) << in;
    }
    // White space around a token is trimmed, and the trimmed token is what comes back.
    EXPECT_EQ(check_token_segment(" abc\t").value(), "abc");
}

}  // namespace
}  // namespace veyo::video_server
