/*
 * Sends manifest payloads through a database file created anew for each test and checks what comes
 * back, both as a parsed payload and as stored bytes. Rows that the normal save path would not
 * produce are inserted over a separate SQLite connection, then read through the ordinary load
 * functions to see which error each one gives.
 */
#include "lesson/stored_manifest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "../support/temp_dir.h"

namespace veyo::lesson {
namespace {

// Equal arguments give equal payloads, so tests can compare whole objects after a round trip.
ManifestPayload sample_payload(std::string id, std::string title) {
    ManifestPayload p;
    p.lesson_id = std::move(id);
    p.lesson_title = std::move(title);
    p.version = 3;
    p.issued_at = "2026-02-01T00:00:00Z";
    p.expires_at = "2027-01-01T00:00:00Z";
    LessonItem item;
    item.id = "item-1";
    item.title = "Bài 1";
    MediaAsset media;
    media.index = 0;
    media.download_url = "https://cdn.example/v.mp4";
    media.ciphertext_sha256 = std::string(64, 'a');
    media.content_type = "video/mp4";
    media.size_bytes = 1234;
    // The optional must hold a value before media is set through it; dereferencing an empty one is
    // undefined.
    item.assets = LessonAssets{};
    item.assets->media = std::vector{media};
    p.lesson_items.push_back(item);
    return p;
}

class StoredManifest : public ::testing::Test {
  protected:
    // A fatal assertion here also keeps the test body from running, so tests can dereference db_
    // without checking it.
    void SetUp() override {
        auto db = open_manifest_db(tmp_.path() / "app", platform::make_memory_protector());
        ASSERT_TRUE(db.ok()) << db.error();
        db_ = db.value();
    }
    // Writes a row behind the store's back, as a damaged or older file would hold it.
    void put_raw(const std::string& values) {
        // This connection opens the same file that db_ has open. The values carry no column names,
        // so each tuple must follow the table's column order.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((tmp_.path() / "app" / "manifests.db").c_str(), &raw), SQLITE_OK);
        const std::string sql = "INSERT INTO lesson_manifests VALUES " + values;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    testing::TempDir tmp_;
    std::shared_ptr<ManifestDb> db_;
};

TEST_F(StoredManifest, APayloadComesBackAsItWasSavedUnderItsOwnIdAndExpiry) {
    const ManifestPayload first = sample_payload("L1", "Bài học");
    ASSERT_TRUE(save_manifest(*db_, first).ok());
    EXPECT_EQ(load_manifest_payload(*db_, "L1").value(), first);
    EXPECT_EQ(load_manifest_bytes(*db_, "L1").value(), write_manifest_payload(first).value());

    // Same id but no items: a save that merged with the old row instead of replacing it would
    // bring the item back.
    ManifestPayload second = sample_payload("L1", "Bài học mới");
    second.lesson_items.clear();
    ASSERT_TRUE(save_manifest(*db_, second).ok());
    EXPECT_EQ(load_manifest_payload(*db_, "L1").value(), second);
    EXPECT_EQ(list_manifest_ids(*db_).value(), std::vector<std::string>{"L1"});
}

TEST_F(StoredManifest, MissingAndUnreadableManifestsGiveTheirErrors) {
    auto missing = load_manifest_payload(*db_, "L9");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Manifest not stored — please download first");

    // The casts matter: "no-expiry" is a BLOB and fails for its missing field, while "as-text" has
    // both fields but is refused for its column type.
    put_raw(
        "('bad-json', X'7B226C6573736F6E5F6964223A', 'e', 'u'), "
        "('no-expiry', CAST('{\"lesson_id\":\"x\"}' AS BLOB), 'e', 'u'), "
        "('as-text', '{\"lesson_id\":\"x\",\"expires_at\":\"e\"}', 'e', 'u')");
    for (const char* id : {"bad-json", "no-expiry"}) {
        auto bad = load_manifest_payload(*db_, id);
        ASSERT_FALSE(bad.ok()) << id;
        EXPECT_EQ(bad.error().rfind("Invalid stored manifest: ", 0), 0u) << bad.error();
        // Some detail must follow the prefix.
        EXPECT_GT(bad.error().size(), std::string("Invalid stored manifest: ").size());
    }
    auto text = load_manifest_payload(*db_, "as-text");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "Column payload_enc holds TEXT where a BLOB is expected");
    // The damaged rows are reported, not removed.
    EXPECT_TRUE(has_stored_manifest(*db_, "bad-json").value());
}

}  // namespace
}  // namespace veyo::lesson
