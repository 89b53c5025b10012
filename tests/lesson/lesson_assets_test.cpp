/*
 * Checks how a parsed lesson tree is flattened into a list of downloadable assets, and how items
 * are looked up by id. Both tests parse the same fixed JSON through tree(), so they share its text
 * but no objects. The flattening test compares the resulting ids in order. The lookup test relies
 * on the id "g" occurring twice, with a title on the later one only.
 */
#include "lesson/lesson_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace veyo::lesson;

// Parent "p" (media 3 and 7, audio 1, a two-file bundle) with children "c" (assets null,
// grandchild "g" with one media) and "d" (bundle only), then a second top item "q".
constexpr const char* kTree = R"({
  "lesson_id": "L", "lesson_title": "T", "expires_at": "E",
  "lesson_items": [
    {"id": "p", "assets": {
        "media": [{"index": 3, "download_url": "u3", "ciphertext_sha256": "h3", "content_type": "video/mp4", "size_bytes": 30},
                  {"index": 7, "download_url": "u7", "ciphertext_sha256": "h7", "content_type": "video/mp4", "size_bytes": 70}],
        "audio": [{"index": 1, "download_url": "a1", "ciphertext_sha256": "ha", "content_type": "audio/mpeg", "size_bytes": 5}],
        "bundle": {"entry_point": null, "files": [
          {"path": "index.html", "download_url": "b0", "ciphertext_sha256": "hb0", "content_type": "text/html", "size_bytes": 1, "is_entry": true},
          {"path": "app.js", "download_url": "b1", "ciphertext_sha256": "hb1", "content_type": "text/javascript", "size_bytes": 2}]}},
     "items": [
       {"id": "c", "assets": null, "items": [
          {"id": "g", "assets": {"media": [{"index": 0, "download_url": "g0", "ciphertext_sha256": "hg", "content_type": "video/mp4", "size_bytes": 9}]}}]},
       {"id": "d", "assets": {"bundle": {"files": [
          {"path": "x.html", "download_url": "d0", "ciphertext_sha256": "hd", "content_type": "text/html", "size_bytes": 4}]}}}]},
    {"id": "q", "items": [{"id": "g", "title": "second g"}]}
  ]})";

ManifestPayload tree() {
    auto payload = read_manifest_payload(kTree);
    EXPECT_TRUE(payload.ok()) << payload.error();
    return *payload;
}

// An asset id joins item id, kind and number, with media before audio before bundle inside an
// item. Media 7 of "p" gives p_media_7 although it stands second. "c" has null assets, yet its
// child "g" still gets its turn, ahead of "d".
TEST(LessonAssets, EntriesComeItemByItemInPreOrder) {
    // The payload is a temporary that is gone after this statement, so the entries must not borrow
    // from it.
    const auto entries = collect_payload_assets(tree());
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e.asset_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"p_media_3", "p_media_7", "p_audio_1", "p_bundle_0",
                                             "p_bundle_1", "g_media_0", "d_bundle_0"}));
    // A bundle file becomes a media record numbered by its position.
    EXPECT_EQ(entries[4].asset, (MediaAsset{1, "b1", "hb1", "text/javascript", 2}));
    EXPECT_EQ(entries[1].asset.index, 7u);
}

TEST(LessonAssets, FindItemIsDepthFirstAndFirstMatchWins) {
    // Has to outlive the pointers that the lookups hand back.
    const auto payload = tree();
    ASSERT_NE(find_payload_item(payload, "g"), nullptr);
    EXPECT_FALSE(find_payload_item(payload, "g")->title.has_value()) << "p's grandchild first";
    EXPECT_EQ(find_payload_item(payload, "d")->id, "d");
    EXPECT_EQ(find_payload_item(payload, "G"), nullptr) << "byte for byte";
    EXPECT_EQ(find_payload_item(payload, "missing"), nullptr);
    // Starting at "q" skips the untitled "g" that a search of the whole payload meets first.
    EXPECT_EQ(find_lesson_item(payload.lesson_items[1], "g")->title, "second g");
}

}  // namespace
