/*
 * Runs the real server and the offline commands over one shared lesson state: a command mints a
 * URL, a client fetches it over a socket, and the bytes must equal the file on disk. Manifest and
 * files are stored first, then the server starts, and its port goes into the state before any URL
 * is minted.
 */
#include "app/offline_server.h"

#include <gtest/gtest.h>

#include "../support/temp_dir.h"
#include "../video_server/net_client.h"
#include "common/runtime.h"
#include "lesson/stored_manifest.h"
#include "platform/data_protection.h"

namespace veyo::app {
namespace {

using namespace lesson;

constexpr std::string_view kPayload = R"({
  "lesson_id": "L1", "lesson_title": "T", "expires_at": "2030-01-01T00:00:00Z",
  "lesson_items": [{"id": "i1", "assets": {
    "media": [{"index": 0, "download_url": "u", "ciphertext_sha256": "h",
               "content_type": "video/mp4", "size_bytes": 10}],
    "bundle": {"entry_point": "index.html", "files": [
      {"path": "index.html", "download_url": "u", "ciphertext_sha256": "h",
       "content_type": "text/html", "size_bytes": 6, "is_entry": true}]}}}]})";

// The server and the commands over a state built as a program start builds it.
TEST(OfflineServer, ServesWhatTheCommandsMintFromTheLessonState) {
    veyo::testing::TempDir dir;
    auto state = init_lesson_state({dir.path() / "data", dir.path() / "Documents"},
                                   platform::make_memory_protector());
    ASSERT_TRUE(state.ok()) << state.error();
    LessonState& s = **state;
    auto payload = read_manifest_payload(kPayload);
    ASSERT_TRUE(payload.ok());
    ASSERT_TRUE(save_manifest(*s.db, *payload).ok());
    veyo::testing::write_file(*build_asset_file_path(s.storage_root, "L1", "i1_media_0"),
                              "0123456789");
    veyo::testing::write_file(*build_asset_file_path(s.storage_root, "L1", "i1_bundle_0"),
                              "<html>");

    // Declared before the server, so it is destroyed after it; the server is started on its io and
    // blocking parts.
    Runtime runtime(2, 2);
    auto server = start_video_server(*state, runtime.io(), runtime.blocking());
    ASSERT_TRUE(server.ok()) << server.error();
    // URLs are built from this port, and with 0 they would take the veyo-offline form that fetch
    // rejects.
    s.video_port = (*server)->port();

    const OfflineAccess access = offline_access(s);
    auto fetch = [&](const std::string& url, const std::string& extra = "") {
        const std::string origin = "http://127.0.0.1:" + std::to_string(s.video_port.load());
        EXPECT_TRUE(url.starts_with(origin)) << url;
        video_server::testing::Client c(s.video_port);
        return c.exchange("GET " + url.substr(origin.size()) + " HTTP/1.1\r\n" + extra + "\r\n");
    };

    auto media = get_offline_video_stream_url(access, "L1", "i1_media_0", std::nullopt);
    ASSERT_TRUE(media.ok()) << media.error();
    // A suffix range asks for the last four bytes of the ten, here offsets 6 to 9.
    EXPECT_EQ(video_server::testing::body_of(fetch(media->url, "Range: bytes=-4\r\n")), "6789");

    auto page = get_offline_bundle_entry_url(access, "L1", "i1");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(video_server::testing::body_of(fetch(page->url)), "<html>");

    auto whole = read_offline_asset(access, "L1", "i1_media_0");
    ASSERT_TRUE(whole.ok());
    // Ten bytes are three groups of three plus one, hence 16 characters ending in "==".
    EXPECT_EQ(whole->data_base64, "MDEyMzQ1Njc4OQ==");

    // After clearing, a live token opens nothing.
    ASSERT_TRUE(clear_asset_registry(s.asset_registry).ok());
    // The same URL was served above, so the 404 comes from the emptied registry, which is
    // consulted again for this request.
    EXPECT_TRUE(fetch(media->url).starts_with("HTTP/1.1 404 Not Found\r\n"));
    (*server)->stop();
}

}  // namespace
}  // namespace veyo::app
