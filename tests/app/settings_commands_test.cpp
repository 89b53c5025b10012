#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "harness.h"
#include "lesson/stored_manifest.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using veyo::testing::AppFixture;
using veyo::testing::command_error;
using veyo::testing::read_file;
using veyo::testing::write_file;

struct TableCommands {
    const char* get;
    const char* set;
    const char* del;
    const char* migrate;
};
const TableCommands kTables[] = {
    {"get_app_setting", "set_app_setting", "delete_app_setting", "migrate_app_settings"},
    {"get_catalog_cache", "set_catalog_cache", "delete_catalog_cache", "migrate_catalog_cache"},
};

using SettingsCommands = AppFixture;

TEST_F(SettingsCommands, ReadWriteDeleteKeepKeysAndValuesExactly) {
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.get);
        EXPECT_EQ(invoke(t.get, {{"key", "never"}}).value, nullptr);
        const std::string big(300000, 'x');
        const std::pair<std::string, std::string> entries[] = {
            {"k", "first"},    {"k", "second"}, {"K", "upper"}, {" k", "spaced"},
            {"", "empty key"}, {"empty", ""},   {"big", big},   {"vi", "Cài đặt {\"a\":1}"}};
        for (const auto& [key, value] : entries) {
            auto set = invoke(t.set, {{"key", key}, {"value", value}});
            ASSERT_TRUE(set.resolved) << set.text();
            EXPECT_EQ(set.value, nullptr);
        }
        EXPECT_EQ(invoke(t.get, {{"key", "k"}}).value, "second");
        EXPECT_EQ(invoke(t.get, {{"key", "K"}}).value, "upper");
        EXPECT_EQ(invoke(t.get, {{"key", " k"}}).value, "spaced");
        EXPECT_EQ(invoke(t.get, {{"key", ""}}).value, "empty key");
        EXPECT_EQ(invoke(t.get, {{"key", "empty"}}).value, "") << "empty text, not null";
        EXPECT_EQ(invoke(t.get, {{"key", "big"}}).value, big);
        EXPECT_EQ(invoke(t.get, {{"key", "vi"}}).value, "Cài đặt {\"a\":1}");

        EXPECT_EQ(invoke(t.del, {{"key", "k"}}).value, nullptr);
        EXPECT_EQ(invoke(t.del, {{"key", "k"}}).value, nullptr) << "deleting nothing is fine";
        EXPECT_EQ(invoke(t.get, {{"key", "k"}}).value, nullptr);
        EXPECT_EQ(invoke(t.get, {{"key", "K"}}).value, "upper");
    }
    // The two tables are apart.
    EXPECT_EQ(invoke("get_app_setting", {{"key", "solo"}}).value, nullptr);
    invoke("set_catalog_cache", {{"key", "solo"}, {"value", "c"}});
    EXPECT_EQ(invoke("get_app_setting", {{"key", "solo"}}).value, nullptr);
}

TEST_F(SettingsCommands, ValuesThatAreNotUtf8ReadAsNullAndBlockMigration) {
    ASSERT_TRUE(veyo::write_app_setting(*state().db, "raw", "\xff\xfe"));
    ASSERT_TRUE(veyo::write_catalog_cache(*state().db, "raw", "\xc3"));
    for (const auto& t : kTables) {
        EXPECT_EQ(invoke(t.get, {{"key", "raw"}}).value, nullptr);
        auto migrated =
            invoke(t.migrate, {{"entries", json::array({json::array({"raw", "new"})})}});
        EXPECT_EQ(migrated.value, 0);
    }
    EXPECT_EQ(*veyo::read_app_setting(*state().db, "raw"), std::optional<std::string>("\xff\xfe"));
}

TEST_F(SettingsCommands, MigrationStoresOnlyNewNonBlankKeysFirstOneWinning) {
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.migrate);
        invoke(t.set, {{"key", "kept"}, {"value", "stored"}});
        invoke(t.set, {{"key", "emptied"}, {"value", ""}});
        json entries = json::array({
            json::array({"a", "1"}),
            json::object({{"key", "a"}, {"value", "again"}, {"extra", true}}),
            json::array({" \t", "blank"}),
            json::array({"\xe3\x80\x80", "ideographic space only"}),
            json::array({"kept", "overwrite?"}),
            json::array({"emptied", "overwrite?"}),
            json::object({{"value", "v"}, {"key", " b "}}),
        });
        auto out = invoke(t.migrate, {{"entries", entries}});
        ASSERT_TRUE(out.resolved) << out.text();
        EXPECT_EQ(out.value, 2);
        EXPECT_EQ(invoke(t.get, {{"key", "a"}}).value, "1");
        EXPECT_EQ(invoke(t.get, {{"key", " b "}}).value, "v") << "stored with its white space";
        EXPECT_EQ(invoke(t.get, {{"key", "kept"}}).value, "stored");
        EXPECT_EQ(invoke(t.get, {{"key", "emptied"}}).value, "");
        EXPECT_EQ(invoke(t.get, {{"key", " \t"}}).value, nullptr);
        EXPECT_EQ(invoke(t.migrate, {{"entries", json::array()}}).value, 0);
    }
}

// Seals like the real protector but refuses one value, so a write fails mid-migration.
struct RefusingProtector : veyo::platform::DataProtector {
    std::shared_ptr<veyo::platform::DataProtector> inner = veyo::platform::make_memory_protector();
    veyo::Result<std::string> seal(std::string_view plain) const override {
        if (plain == "refuse me") return veyo::Err("sealing refused");
        return inner->seal(plain);
    }
    veyo::Result<std::string> open(std::string_view sealed) const override {
        return inner->open(sealed);
    }
};

TEST_F(SettingsCommands, FailedMigrationKeepsWhatItWroteAndStops) {
    protector = std::make_shared<RefusingProtector>();
    start();
    json entries = json::array(
        {json::array({"a", "1"}), json::array({"b", "refuse me"}), json::array({"c", "3"})});
    auto out = invoke("migrate_app_settings", {{"entries", entries}});
    auto error = json::parse(out.text());
    EXPECT_EQ(error["code"], "internal_error");
    EXPECT_NE(error["message"].get<std::string>().find("sealing refused"), std::string::npos);
    EXPECT_EQ(invoke("get_app_setting", {{"key", "a"}}).value, "1");
    EXPECT_EQ(invoke("get_app_setting", {{"key", "b"}}).value, nullptr);
    EXPECT_EQ(invoke("get_app_setting", {{"key", "c"}}).value, nullptr);
}

TEST_F(SettingsCommands, PoisonedStoreGivesInternalErrorEverywhere) {
    write_file(lessons_dir() / "L1/bin/a.bin", "x");
    try {
        (void)state().db->conn.with([](auto&) -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state().db->conn.poisoned());

    const std::string expected = command_error("DB lock poisoned");
    EXPECT_EQ(expected, R"({"code":"internal_error","message":"DB lock poisoned"})");
    const std::pair<const char*, json> calls[] = {
        {"get_app_setting", {{"key", "k"}}},
        {"set_app_setting", {{"key", "k"}, {"value", "v"}}},
        {"delete_app_setting", {{"key", "k"}}},
        {"get_catalog_cache", {{"key", "k"}}},
        {"set_catalog_cache", {{"key", "k"}, {"value", "v"}}},
        {"delete_catalog_cache", {{"key", "k"}}},
        {"migrate_app_settings", {{"entries", json::array({json::array({"k", "v"})})}}},
        {"migrate_catalog_cache", {{"entries", json::array({json::array({"k", "v"})})}}},
        {"compact_app_storage", json::object()},
        {"clear_all_offline_data", json::object()},
        {"get_stored_lesson_manifest", {{"lessonId", "L1"}}},
        {"get_lesson_offline_status", {{"lessonId", "L1"}}},
    };
    for (const auto& [command, args] : calls) {
        EXPECT_EQ(invoke(command, args).text(), expected) << command;
    }
    // clear_all_offline_data got as far as the folder before the store refused.
    EXPECT_TRUE(fs::is_directory(lessons_dir()));
    EXPECT_FALSE(fs::exists(lessons_dir() / "L1"));
    // Nothing reaches the store for these, so they still succeed.
    EXPECT_EQ(invoke("migrate_app_settings", {{"entries", json::array()}}).value, 0);
    EXPECT_EQ(invoke("migrate_app_settings", {{"entries", json::array({json::array({"  ", "v"})})}})
                  .value,
              0);
    EXPECT_TRUE(invoke("finalize_webview_storage_cleanup").resolved);
    EXPECT_TRUE(invoke("get_lesson_storage_dir").resolved);
}

TEST_F(SettingsCommands, CatalogueWritesAreStampedInUtc) {
    invoke("set_catalog_cache", {{"key", "k"}, {"value", "v"}});
    invoke("compact_app_storage");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((app_dir / "manifests.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT updated_at FROM catalog_cache WHERE cache_key = 'k'", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    std::string stamp = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
}

TEST_F(SettingsCommands, ClearAllOfflineDataEmptiesLessonsAndKeepsTheRest) {
    // Without a lessons folder it is made again.
    fs::remove_all(lessons_dir());
    ASSERT_TRUE(invoke("clear_all_offline_data").resolved);
    EXPECT_TRUE(fs::is_directory(lessons_dir()));

    write_file(lessons_dir() / "L1/bin/a.bin", "x");
    write_file(lessons_dir() / "../keep.txt", "outside lessons");
    auto payload = veyo::lesson::read_manifest_payload(R"({"lesson_id":"L1","expires_at":"E"})");
    ASSERT_TRUE(veyo::lesson::save_manifest(*state().db, *payload));
    ASSERT_TRUE(veyo::lesson::get_manifest_payload(state(), "L1"));
    ASSERT_TRUE(veyo::lesson::register_asset(
        state().asset_registry, {lessons_dir() / "L1/bin/a.bin", "L1", "a", "video/mp4", 1}));
    invoke("set_app_setting", {{"key", "s"}, {"value", "1"}});
    invoke("set_catalog_cache", {{"key", "c"}, {"value", "2"}});

    auto out = invoke("clear_all_offline_data");
    ASSERT_TRUE(out.resolved) << out.text();
    EXPECT_EQ(out.value, nullptr);
    EXPECT_TRUE(fs::is_directory(lessons_dir()));
    EXPECT_TRUE(fs::is_empty(lessons_dir()));
    EXPECT_EQ(read_file(lessons_dir() / "../keep.txt"), "outside lessons");
    EXPECT_FALSE(*veyo::has_stored_manifest(*state().db, "L1"));
    EXPECT_FALSE(*veyo::lesson::find_registered_asset(state().asset_registry, "L1", "a"));
    EXPECT_FALSE(veyo::lesson::get_manifest_payload(state(), "L1")) << "cache forgot it too";
    EXPECT_EQ(invoke("get_app_setting", {{"key", "s"}}).value, "1");
    EXPECT_EQ(invoke("get_catalog_cache", {{"key", "c"}}).value, "2");
    auto status = invoke("get_lesson_offline_status", {{"lessonId", "L1"}});
    EXPECT_EQ(
        status.value.dump(),
        R"({"lessonId":"L1","manifestStored":false,"assetsReady":false,"downloadedAssets":0,"totalAssets":0})");
}

TEST_F(SettingsCommands, WebviewCleanupAndStorageDir) {
    write_file(app_dir / "localstorage/x", "x");
    write_file(app_dir / "main/profile/cookies", "x");
    write_file(app_dir / "WebKitCache/x", "x");
    auto out = invoke("finalize_webview_storage_cleanup");
    EXPECT_EQ(out.value, nullptr);
    EXPECT_FALSE(fs::exists(app_dir / "localstorage"));
    EXPECT_FALSE(fs::exists(app_dir / "main/profile/cookies"));
    EXPECT_FALSE(fs::exists(app_dir / "WebKitCache"));
    EXPECT_TRUE(fs::exists(app_dir / "manifests.db"));
    EXPECT_EQ(invoke("finalize_webview_storage_cleanup").value, nullptr)
        << "nothing left to remove";

    auto dir1 = invoke("get_lesson_storage_dir");
    auto dir2 = invoke("get_lesson_storage_dir");
    EXPECT_EQ(dir1.value, (documents / "VEYO Lesson").string());
    EXPECT_EQ(dir1.value, dir2.value);
    EXPECT_TRUE(fs::is_directory(fs::path(dir1.value.get<std::string>()) / "lessons"));
    EXPECT_EQ(invoke("compact_app_storage").value, nullptr);
}

}  // namespace
