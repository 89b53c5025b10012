/*
 * Checks how offline URLs are minted and assets read, using manifests in a map, a token store and
 * a registry in memory, and real files in a temporary directory. A successful URL call registers
 * the chosen file and issues a token, so the tests look into both stores as well as at the reply.
 * Tests choose the URL form by setting the port before a call: 0 gives the veyo-offline scheme,
 * any other value the loopback address. The final test sends minted URLs through a running
 * loopback server.
 */
#include "app/offline_urls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <string>

#include "../support/temp_dir.h"
#include "../video_server/net_client.h"
#include "lesson/storage.h"
#include "video_server/loopback_server.h"

namespace veyo::app {
namespace {

using namespace lesson;

using veyo::testing::TempDir;
using veyo::testing::write_file;

// Lesson "L1": item "v" (two media records with index 0, one audio), child "page" with a
// bundle whose first file is flagged and a second that matches entry_point; items for the
// entry-choice rules; "nob" without a bundle.
constexpr std::string_view kPayload = R"({
  "lesson_id": "L1", "lesson_title": "T", "expires_at": "2030-01-01T00:00:00Z",
  "lesson_items": [
    {"id": "v", "assets": {
       "media": [
         {"index": 0, "download_url": "u", "ciphertext_sha256": "h", "content_type": "application/octet-stream", "size_bytes": 6},
         {"index": 0, "download_url": "u2", "ciphertext_sha256": "h", "content_type": "video/webm", "size_bytes": 9}],
       "audio": [
         {"index": 3, "download_url": "u", "ciphertext_sha256": "h", "content_type": "", "size_bytes": 0}]},
     "items": [
       {"id": "page", "assets": {"bundle": {"entry_point": "index.html", "files": [
         {"path": "start.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/html", "size_bytes": 5, "is_entry": true},
         {"path": "/index.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/html", "size_bytes": 5}]}}}]},
    {"id": "blank", "assets": {"bundle": {"entry_point": " \t", "files": [
       {"path": "/b\u00e0i h\u1ecdc/s p.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "", "size_bytes": 4},
       {"path": "x.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/html", "size_bytes": 1}]}}},
    {"id": "named", "assets": {"bundle": {"entry_point": "//pages\\Home.html", "files": [
       {"path": "a.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/html", "size_bytes": 1},
       {"path": "pages/Home.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/x-home", "size_bytes": 4},
       {"path": "pages/app.js", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/javascript", "size_bytes": 10}]}}},
    {"id": "nomatch", "assets": {"bundle": {"entry_point": "gone.html", "files": [
       {"path": "first.html", "download_url": "u", "ciphertext_sha256": "h", "content_type": "text/html", "size_bytes": 1}]}}},
    {"id": "empty", "assets": {"bundle": {"files": []}}},
    {"id": "nob", "assets": {"media": []}}
  ]})";

// Members are initialised in declaration order, so access has to stay below the stores, directory,
// map and port it is built from. Its lambdas capture this and look into the map at call time,
// which lets a test add manifests or change the port after construction.
struct OfflineUrls : ::testing::Test {
    TempDir dir;
    StreamTokenStore tokens;
    AssetRegistry registry;
    std::atomic<std::uint16_t> port{0};
    std::map<std::string, ManifestPayload> stored;
    int db_reads = 0;
    OfflineAccess access{
        tokens,
        registry,
        dir.path(),
        [this](const std::string& id) -> Result<ManifestPayload> {
            ++db_reads;
            auto it = stored.find(id);
            if (it == stored.end()) return Err("Manifest not stored — please download first");
            return it->second;
        },
        [this](const std::string& id) -> Result<std::shared_ptr<const ManifestPayload>> {
            // Same lookup and same error as above, but the result is a shared read-only copy made
            // at the time of the call.
            auto it = stored.find(id);
            if (it == stored.end()) return Err("Manifest not stored — please download first");
            return std::make_shared<const ManifestPayload>(it->second);
        },
        port,
    };

    void SetUp() override {
        auto payload = read_manifest_payload(kPayload);
        ASSERT_TRUE(payload.ok()) << payload.error();
        stored["L1"] = *payload;
        // A bundle file's id uses its position in the list, counted from 0: page_bundle_0 is
        // start.html and page_bundle_1 is /index.html. Media and audio ids use the record's index
        // field instead, so the sole audio record is v_audio_3.
        put("v_media_0", "MOVIE!");
        put("v_audio_3", "sound");
        put("page_bundle_0", "START");
        put("page_bundle_1", "INDEX");
        put("blank_bundle_0", "bai!");
        put("named_bundle_0", "a");
        put("named_bundle_1", "HOME");
        put("named_bundle_2", "app.js....");
        put("nomatch_bundle_0", "f");
    }
    // Builds the path with the same function the tests expect in the registry, so the directory
    // layout is not spelled out here. A second call for an asset replaces its content.
    void put(const std::string& asset, std::string_view bytes) {
        write_file(*build_asset_file_path(dir.path(), "L1", asset), bytes);
    }
    std::size_t token_count() {
        return tokens.entries.with([](auto& m) { return m.size(); }).value();
    }
};

// Wants the prefix and then 64 lowercase hex digits. Whatever follows is accepted, because bundle
// URLs go on with a path; a caller that needs the URL to end there must check its size. The length
// test comes first because substr would quietly return a shorter piece, and a token cut short
// could pass.
bool is_token_url(const std::string& url, const std::string& prefix) {
    if (!url.starts_with(prefix) || url.size() < prefix.size() + 64) return false;
    return url.substr(prefix.size(), 64).find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(OfflineUrls, StreamUrlRegistersTheFileAndMintsAFreshTokenEachCall) {
    port = 8123;
    // The extension decides the reply's type even in capitals, and it outranks the manifest's
    // application/octet-stream.
    auto first = get_offline_video_stream_url(access, "L1", "v_media_0", "clip.MP4");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(is_token_url(first->url, "http://127.0.0.1:8123/t/")) << first->url;
    EXPECT_EQ(first->url.size(), std::string("http://127.0.0.1:8123/t/").size() + 64);
    EXPECT_EQ(first->content_type, "video/mp4");  // from the file name

    // The file name affects only the reply: the registered record keeps the type from the
    // manifest.
    auto rec = find_registered_asset(registry, "L1", "v_media_0").value();
    ASSERT_TRUE(rec.has_value());
    // The first of two records with the same index; the manifest's type and size.
    EXPECT_EQ(rec->content_type, "application/octet-stream");
    EXPECT_EQ(rec->size_bytes, 6u);
    EXPECT_EQ(rec->file_path, *build_asset_file_path(dir.path(), "L1", "v_media_0"));

    // From here the same call must give the scheme form, with a token of its own.
    port = 0;
    auto second = get_offline_video_stream_url(access, "L1", "v_media_0", std::nullopt);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(is_token_url(second->url, "veyo-offline://localhost/t/")) << second->url;
    EXPECT_EQ(second->content_type, "application/octet-stream");
    EXPECT_NE(first->url.substr(first->url.size() - 64),
              second->url.substr(second->url.size() - 64));
    // Minting the second token has not revoked the first.
    EXPECT_TRUE(resolve_stream_token(tokens, first->url.substr(first->url.size() - 64)).ok());

    auto audio = get_offline_video_stream_url(access, "L1", "v_audio_3", std::nullopt);
    ASSERT_TRUE(audio.ok());
    // The audio record's type is empty in the manifest, so the reply falls back to audio/mpeg.
    EXPECT_EQ(audio->content_type, "audio/mpeg");
    EXPECT_EQ(encode_video_stream_url_reply({"u", "audio/mpeg"}),
              R"({"url":"u","contentType":"audio/mpeg"})");
}

TEST_F(OfflineUrls, StreamUrlAndAssetReadRefusals) {
    // The manifest is found under this id, so the call gets as far as building the file path, and
    // the slash is refused there.
    stored["bad/id"] = stored["L1"];
    put("v_audio_3", "sound");
    // Leaves the record in the manifest without its file, for the last case below.
    std::filesystem::remove(*build_asset_file_path(dir.path(), "L1", "page_bundle_1"));
    struct Case {
        std::string lesson, asset, error;
    };
    const std::vector<Case> cases = {
        {"L9", "v_media_0", "Manifest not stored — please download first"},
        {"L1", "v_media_9", "Asset not found in manifest: v_media_9"},
        {"L1", "V_MEDIA_0", "Asset not found in manifest: V_MEDIA_0"},
        {"L1", "page_bundle_1", "Offline asset file not found: page_bundle_1.bin"},
    };
    // Both commands must refuse with the same text. The capitalised id shows that asset ids are
    // matched by exact case.
    for (const auto& c : cases) {
        auto url = get_offline_video_stream_url(access, c.lesson, c.asset, std::nullopt);
        ASSERT_FALSE(url.ok()) << c.asset;
        EXPECT_EQ(url.error(), c.error);
        auto read = read_offline_asset(access, c.lesson, c.asset);
        ASSERT_FALSE(read.ok()) << c.asset;
        EXPECT_EQ(read.error(), c.error);
    }
    auto refused = get_offline_video_stream_url(access, "bad/id", "v_media_0", std::nullopt);
    ASSERT_FALSE(refused.ok());
    // Compared with the path builder's own error, not a literal. The asset name "v" gives the same
    // text because the lesson id is what gets refused.
    EXPECT_EQ(refused.error(), build_asset_file_path(dir.path(), "bad/id", "v").error());
    // Nothing was registered and no token issued by any failed call.
    EXPECT_EQ(registry.entries.with([](auto& m) { return m.size(); }).value(), 0u);
    EXPECT_EQ(token_count(), 0u);
}

TEST_F(OfflineUrls, BundleEntryChoice) {
    // url_path is the percent-encoded part after the token and its slash, entry_point is the
    // unencoded value in the reply, and registered is the asset id of the file that must have been
    // chosen.
    struct Case {
        std::string item, url_path, entry_point, content_type, registered;
    };
    // The URL and the chosen file can differ: "page" names index.html but registers start.html,
    // and "nomatch" names a file that is not in the list. In the "blank" case the bytes C3 A0
    // become %C3%A0 and each space %20. Its literal is split after \x8D because the next letter,
    // c, is a hex digit and would join the escape.
    const std::vector<Case> cases = {
        // A flagged file earlier in the list wins; the URL names entry_point as written.
        {"page", "index.html", "index.html", "text/html", "page_bundle_0"},
        // Blank entry_point: the first file, its own path, leading slash dropped.
        {"blank", "b%C3%A0i%20h%E1%BB%8Dc/s%20p.html",
         "/b\xC3\xA0i h\xE1\xBB\x8D"
         "c/s p.html",
         "", "blank_bundle_0"},
        // entry_point matched after normalising both sides; case counts here.
        {"named", "pages%5CHome.html", "//pages\\Home.html", "text/x-home", "named_bundle_1"},
        // entry_point names no file: the first file, but the URL keeps the entry_point.
        {"nomatch", "gone.html", "gone.html", "text/html", "nomatch_bundle_0"},
    };
    port = 4000;
    for (const auto& c : cases) {
        auto r = get_offline_bundle_entry_url(access, "L1", c.item);
        ASSERT_TRUE(r.ok()) << c.item << ": " << r.error();
        const std::string prefix = "http://127.0.0.1:4000/b/";
        EXPECT_TRUE(is_token_url(r->url, prefix)) << r->url;
        // In the "named" case the two leading slashes are dropped and the backslash is encoded, so
        // //pages\Home.html ends the URL as /pages%5CHome.html.
        EXPECT_EQ(r->url.substr(prefix.size() + 64), "/" + c.url_path) << c.item;
        EXPECT_EQ(r->entry_point, c.entry_point) << c.item;
        EXPECT_EQ(r->content_type, c.content_type) << c.item;
        EXPECT_TRUE(find_registered_asset(registry, "L1", c.registered).value().has_value())
            << c.item;
    }
    // An empty type is still written out, so the key is there for the reader of the reply.
    EXPECT_EQ(encode_bundle_entry_url_reply({"u", "e", ""}),
              R"({"url":"u","entryPoint":"e","contentType":""})");
}

TEST_F(OfflineUrls, BundleEntryRefusals) {
    // Removes the flagged file while index.html stays on disk: the call must refuse and not move
    // on to another file of the bundle.
    std::filesystem::remove(*build_asset_file_path(dir.path(), "L1", "page_bundle_0"));
    // Three different shapes count as having no bundle: an item with an empty media list, one with
    // only media and audio, and one whose bundle has an empty file list.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nothere", "Lesson item not found: nothere"},
        {"nob", "Item nob has no bundle"},
        {"v", "Item v has no bundle"},
        {"empty", "Item empty has no bundle"},
        {"page", "Bundle file not downloaded: start.html"},
    };
    for (const auto& [item, error] : cases) {
        auto r = get_offline_bundle_entry_url(access, "L1", item);
        ASSERT_FALSE(r.ok()) << item;
        EXPECT_EQ(r.error(), error);
    }
    EXPECT_EQ(get_offline_bundle_entry_url(access, "L7", "page").error(),
              "Manifest not stored — please download first");
    // Even the "page" case, which gets as far as choosing a file, leaves no token behind.
    EXPECT_EQ(token_count(), 0u);
}

TEST_F(OfflineUrls, ReadOfflineAssetAnswersBase64OfTheStoredBytes) {
    auto r = read_offline_asset(access, "L1", "v_media_0");
    ASSERT_TRUE(r.ok()) << r.error();
    // Six bytes are two full groups of three, so the text has eight characters and no padding.
    EXPECT_EQ(r->data_base64, "TU9WSUUh");  // "MOVIE!"
    EXPECT_EQ(r->content_type, "application/octet-stream");
    EXPECT_EQ(
        encode_offline_asset_reply(*r),
        R"({"lessonId":"L1","assetId":"v_media_0","contentType":"application/octet-stream","dataBase64":"TU9WSUUh"})");
    // An empty file is a valid asset and gives empty text, not an error.
    put("v_audio_3", "");
    r = read_offline_asset(access, "L1", "v_audio_3");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->data_base64, "");
    EXPECT_EQ(r->content_type, "");  // stored type, not the content-type rule
    put("v_audio_3", "ab");
    // Two bytes leave a group one short, which adds a single "=".
    EXPECT_EQ(read_offline_asset(access, "L1", "v_audio_3")->data_base64, "YWI=");
    // Reading returns the bytes directly, so it registers nothing, unlike minting a URL.
    EXPECT_EQ(registry.entries.with([](auto& m) { return m.size(); }).value(), 0u);
}

TEST_F(OfflineUrls, ReadOfflineAssetRefusesFilesOverTheLimit) {
    const auto path = *build_asset_file_path(dir.path(), "L1", "v_media_0");
    // One byte over the limit of 268435456. The manifest still says 6 bytes, so the refusal has to
    // rest on the size of the file on disk.
    std::filesystem::resize_file(path, kMaxOfflineAssetRead + 1);  // sparse
    auto r = read_offline_asset(access, "L1", "v_media_0");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Offline asset is too large to read whole: 268435457 bytes (limit 268435456)");
}

TEST(OfflineUrlText, BuildAndEncode) {
    // The port alone selects the form. A path without a leading slash gets one, so "t/x" becomes
    // "/t/x" and an empty path becomes "/".
    EXPECT_EQ(build_offline_url(8123, "/t/x"), "http://127.0.0.1:8123/t/x");
    EXPECT_EQ(build_offline_url(0, "t/x"), "veyo-offline://localhost/t/x");
    EXPECT_EQ(build_offline_url(1, ""), "http://127.0.0.1:1/");
    // Slashes are dropped only at the front; inner and trailing ones stay, doubled or not. A
    // backslash is encoded like any other special byte and does not become a slash. Text outside
    // ASCII is encoded byte by byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},           {"///", ""},       {"/a b/c.html", "a%20b/c.html"},
        {"a//b/", "a//b/"}, {"a\\b", "a%5Cb"}, {"\xC3\xA0/~x-_.y", "%C3%A0/~x-_.y"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(encode_url_path(in), out) << in;
}

// Mint an entry URL and fetch the page, a file it links relatively and a range of a
// media file over a real socket, all through the loopback server.
TEST_F(OfflineUrls, RoundTripOverTheLoopbackServer) {
    video_server::testing::TestRuntime rt;
    // The handler below holds this by reference, so it must outlive the server; being declared
    // first, it is destroyed last.
    const auto serve = offline_serve_state(access);
    auto server = video_server::LoopbackServer::start(
        rt.io, rt.blocking, [&serve](const video_server::OfflineRequest& r) {
            return video_server::serve_offline_request(serve, r);
        });
    ASSERT_TRUE(server.ok());
    // Must be set before the first URL is minted, since the server's port is known only once it
    // has started.
    port = (*server)->port();

    auto fetch = [&](const std::string& url, const std::string& extra = "") {
        const std::string origin = "http://127.0.0.1:" + std::to_string(port.load());
        EXPECT_TRUE(url.starts_with(origin)) << url;
        video_server::testing::Client c(port);
        return c.exchange("GET " + url.substr(origin.size()) + " HTTP/1.1\r\n" + extra + "\r\n");
    };

    auto entry = get_offline_bundle_entry_url(access, "L1", "named");
    ASSERT_TRUE(entry.ok()) << entry.error();
    const std::string page = fetch(entry->url);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
    // The line breaks on both sides make this match a complete header line, not part of a longer
    // value.
    EXPECT_NE(page.find("\r\ncontent-type: text/x-home\r\n"), std::string::npos);
    EXPECT_EQ(video_server::testing::body_of(page), "HOME");
    // Cuts after the last slash, as a browser does for relative links. The entry's backslash is
    // encoded as %5C and so is no separator here: the base ends right after the token, and
    // "pages/" has to be part of the link.
    const std::string base = entry->url.substr(0, entry->url.rfind('/') + 1);
    EXPECT_EQ(video_server::testing::body_of(fetch(base + "pages/app.js")), "app.js....");
    // The server decodes %5C, takes the backslash as a slash, ignores case and drops the query, so
    // this reaches pages/app.js.
    EXPECT_EQ(video_server::testing::body_of(fetch(base + "PAGES%5Capp.JS?v=2")), "app.js....");
    // The client sends the dots as written, where a browser would resolve them first. The file
    // a.html is in the bundle, so it is the step upwards that is refused.
    EXPECT_TRUE(fetch(base + "../a.html").starts_with("HTTP/1.1 403 Forbidden\r\n"));

    auto media = get_offline_video_stream_url(access, "L1", "v_media_0", std::nullopt);
    ASSERT_TRUE(media.ok());
    // An open range runs to the last byte: from offset 2 of the six in "MOVIE!" that is 2 to 5,
    // "VIE!".
    const std::string part = fetch(media->url, "Range: bytes=2-\r\n");
    EXPECT_TRUE(part.starts_with("HTTP/1.1 206 Partial Content\r\n")) << part;
    EXPECT_NE(part.find("\r\ncontent-range: bytes 2-5/6\r\n"), std::string::npos);
    EXPECT_EQ(video_server::testing::body_of(part), "VIE!");
}

}  // namespace
}  // namespace veyo::app
