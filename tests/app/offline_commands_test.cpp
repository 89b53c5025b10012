/*
 * Calls the offline commands by name and compares their JSON replies and error texts, so a changed
 * key order or wording shows up here. Each test starts from one saved manifest and two asset files
 * on disk. The port is set by hand and the URLs are only inspected as text, not fetched.
 */
#include "app/offline_commands.h"
#include "lesson/stored_manifest.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "lesson/storage.h"
#include "manifest_db/manifest_db.h"

namespace veyo::app {
namespace {

// Asset ids are built from this data: audio index 2 of item i1 is "i1_audio_2", and the first
// bundle file is "i1_bundle_0".
constexpr std::string_view kPayload = R"({
  "lesson_id": "L1", "lesson_title": "T", "expires_at": "2030-01-01T00:00:00Z",
  "lesson_items": [{"id": "i1", "assets": {
    "audio": [{"index": 2, "download_url": "u", "ciphertext_sha256": "h",
               "content_type": "application/octet-stream", "size_bytes": 3}],
    "bundle": {"files": [{"path": "/p/index.html", "download_url": "u",
                          "ciphertext_sha256": "h", "content_type": "text/html",
                          "size_bytes": 4}]}}}]})";

struct OfflineCommands : veyo::testing::AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        install_offline_hooks(*hooks);
        auto payload = lesson::read_manifest_payload(kPayload);
        ASSERT_TRUE(payload.ok());
        ASSERT_TRUE(lesson::save_manifest(*state().db, *payload).ok());
        veyo::testing::write_file(
            *lesson::build_asset_file_path(state().storage_root, "L1", "i1_audio_2"), "abc");
        veyo::testing::write_file(
            *lesson::build_asset_file_path(state().storage_root, "L1", "i1_bundle_0"), "page");
        // A nonzero port is enough to get http URLs; nothing has to listen on it here.
        state().video_port = 8123;
    }
};

TEST_F(OfflineCommands, RepliesKeepTheirKeyOrder) {
    auto url = invoke("get_offline_video_stream_url",
                      {{"lessonId", "L1"}, {"assetId", "i1_audio_2"}, {"filename", nullptr}});
    ASSERT_TRUE(url.resolved) << url.text();
    const std::string text = url.value.dump();
    const std::string prefix = R"({"url":"http://127.0.0.1:8123/t/)";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    // Skips the 64-character token, which changes with each call. The type is audio/mpeg although
    // the manifest says application/octet-stream.
    EXPECT_EQ(text.substr(prefix.size() + 64), R"(","contentType":"audio/mpeg"})");

    auto entry = invoke("get_offline_bundle_entry_url", {{"lessonId", "L1"}, {"itemId", "i1"}});
    ASSERT_TRUE(entry.resolved) << entry.text();
    const std::string entry_text = entry.value.dump();
    EXPECT_TRUE(entry_text.starts_with(R"({"url":"http://127.0.0.1:8123/b/)")) << entry_text;
    // The bundle has no entry_point, so the reply repeats the first file's path, leading slash
    // included.
    EXPECT_TRUE(entry_text.ends_with(
        R"(/p/index.html","entryPoint":"/p/index.html","contentType":"text/html"})"))
        << entry_text;

    // This reply carries the manifest's own type, unlike the stream URL above.
    auto read = invoke("read_offline_asset", {{"lessonId", "L1"}, {"assetId", "i1_audio_2"}});
    ASSERT_TRUE(read.resolved) << read.text();
    EXPECT_EQ(
        read.value.dump(),
        R"({"lessonId":"L1","assetId":"i1_audio_2","contentType":"application/octet-stream","dataBase64":"YWJj"})");
}

TEST_F(OfflineCommands, FailuresAreCommandErrors) {
    using veyo::testing::command_error;
    EXPECT_EQ(invoke("get_offline_video_stream_url", {{"lessonId", "L1"}, {"assetId", "x"}}).text(),
              command_error("Asset not found in manifest: x"));
    EXPECT_EQ(invoke("get_offline_bundle_entry_url", {{"lessonId", "L2"}, {"itemId", "i1"}}).text(),
              command_error("Manifest not stored — please download first"));
    // The manifest still lists the asset, so the error must come from the file check.
    std::filesystem::remove(
        *lesson::build_asset_file_path(state().storage_root, "L1", "i1_audio_2"));
    EXPECT_EQ(invoke("read_offline_asset", {{"lessonId", "L1"}, {"assetId", "i1_audio_2"}}).text(),
              command_error("Offline asset file not found: i1_audio_2.bin"));
}

}  // namespace
}  // namespace veyo::app
