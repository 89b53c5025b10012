/*
 * Checks the JSON writer against the reader and against fixed text. A hand-built payload is
 * written, read back and written again, which shows that values survive and that the output is
 * stable. The other tests pin the text itself: key order, null for absent fields, escaping, and
 * the error for text that is not UTF-8. The round trip needs both directions, so a change to the
 * reader can fail it as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "lesson/manifest.h"

namespace veyo::lesson {
namespace {

// Packs edge values into one payload: quotes, a backslash and control characters, the largest u32
// and u64, a present 0 and false, two media with the same index, and optionals left unset. Items
// are completed before push_back, which copies them; a later change to child or video would not
// reach the payload.
ManifestPayload sample_payload() {
    ManifestPayload p;
    p.lesson_id = "L-1";
    p.lesson_title = "Tiếng Việt \"trích\" \\ dòng\nmới\t\x01";
    p.version = 4294967295u;
    p.issued_at = "2026-01-01T00:00:00Z";
    p.expires_at = "2027-01-01T00:00:00Z";

    LessonItem video;
    video.id = "v1";
    video.title = "Video";
    video.ordinal = 0;
    video.show_countdown = false;
    video.duration_seconds = 18446744073709551615ull;
    LessonAssets assets;
    assets.content = std::vector<std::string>{};
    assets.media = std::vector<MediaAsset>{{2, "https://c/a", "00ff", "video/mp4", 12},
                                           {2, "https://c/b", "11ee", "video/mp4", 0}};
    assets.bundle =
        LessonBundle{std::nullopt, {{"a/index.html", "https://c/i", "aa", "text/html", 3, true}}};
    video.assets = assets;
    LessonItem child;
    child.id = "child";
    // Present but without parts, which must not read back as absent assets.
    child.assets = LessonAssets{};
    video.items.push_back(child);
    p.lesson_items.push_back(video);
    LessonItem empty_bundle;
    empty_bundle.id = "empty-bundle";
    empty_bundle.assets = LessonAssets{};
    empty_bundle.assets->bundle = LessonBundle{};
    p.lesson_items.push_back(empty_bundle);
    return p;
}

TEST(ManifestWriter, RoundTripKeepsEveryValue) {
    const ManifestPayload p = sample_payload();
    auto text = write_manifest_payload(p);
    ASSERT_TRUE(text.ok()) << text.error();
    auto back = read_manifest_payload(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, p);
    // Absent and empty lists stay apart.
    EXPECT_TRUE(back->lesson_items[0].assets->content.has_value());
    EXPECT_FALSE(back->lesson_items[0].assets->audio.has_value());
    // Writing again gives the same bytes.
    auto again = write_manifest_payload(*back);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *text);
}

// Spacing, unknown keys and the key order of the input are not carried over: expires_at comes
// first in the input and seventh in the output. The absent lesson_title is written as "" because
// it is a plain string, unlike the optional fields written as null.
TEST(ManifestWriter, ExactCompactForm) {
    auto read = read_manifest_payload(
        R"( { "expires_at" : "E", "extra": {"k": [1, 2]}, "lesson_id" : "L",
              "lesson_items" : [ {"id": "a"}, {"id": "b", "assets": {"media": []},
              "unknown": null} ] } )");
    ASSERT_TRUE(read.ok()) << read.error();
    auto text = write_manifest_payload(*read);
    ASSERT_TRUE(text.ok());
    const std::string item_a =
        R"({"id":"a","title":null,"ordinal":null,"content_type_id":null,"folder_name":null,)"
        R"("outline":null,"show_countdown":null,"countdown_type":null,"duration_seconds":null,)"
        R"("format_type":null,"assets":null,"items":[]})";
    const std::string item_b =
        R"({"id":"b","title":null,"ordinal":null,"content_type_id":null,"folder_name":null,)"
        R"("outline":null,"show_countdown":null,"countdown_type":null,"duration_seconds":null,)"
        R"("format_type":null,"assets":{"content":null,"media":[],"audio":null,"bundle":null},)"
        R"("items":[]})";
    EXPECT_EQ(*text, R"({"lesson_id":"L","lesson_title":"","publication_id":null,"version":null,)"
                     R"("watermark":null,"issued_at":null,"expires_at":"E","lesson_items":[)" +
                         item_a + "," + item_b + "]}");
}

// A plain nlohmann::json would sort these keys and put ciphertext_sha256 first, so the order has
// to be kept on purpose. is_entry is written even when false.
TEST(ManifestWriter, RecordsWriteEveryKeyInOrder) {
    EXPECT_EQ(
        media_asset_to_json(MediaAsset{1, "u", "h", "t", 2}).dump(),
        R"({"index":1,"download_url":"u","ciphertext_sha256":"h","content_type":"t","size_bytes":2})");
    EXPECT_EQ(
        bundle_file_to_json(BundleFile{"p", "u", "h", "t", 2, false}).dump(),
        R"({"path":"p","download_url":"u","ciphertext_sha256":"h","content_type":"t","size_bytes":2,"is_entry":false})");
    EXPECT_EQ(lesson_bundle_to_json(LessonBundle{}).dump(), R"({"entry_point":null,"files":[]})");
    EXPECT_EQ(lesson_assets_to_json(LessonAssets{}).dump(),
              R"({"content":null,"media":null,"audio":null,"bundle":null})");
}

TEST(ManifestWriter, EscapesOnlyWhatJsonRequires) {
    ManifestPayload p;
    p.lesson_id = "a\"b\\c\nd\x1f";
    p.lesson_title = "Bài học";
    p.expires_at = "e";
    auto text = write_manifest_payload(p);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->rfind(R"({"lesson_id":"a\"b\\c\nd\u001f","lesson_title":"Bài học",)", 0), 0u)
        << *text;
    // The expected ending is 18 characters long; an item list that was never filled is written as
    // [].
    EXPECT_EQ(text->substr(text->size() - 18), R"("lesson_items":[]})");
}

TEST(ManifestWriter, TextThatIsNotUtf8FailsInsteadOfWritingBadJson) {
    ManifestPayload p;
    // 0xC3 opens a two-byte UTF-8 sequence, and its second byte never comes.
    p.lesson_id = "bad\xC3";
    p.expires_at = "e";
    auto r = write_manifest_payload(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "incomplete UTF-8 string; last byte: 0xC3");
}

}  // namespace
}  // namespace veyo::lesson
