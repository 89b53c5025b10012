/*
 * Runs the settings, catalogue cache, migration, cleanup and clear-all commands through the app
 * fixture and compares their replies with what the database and the folders hold afterwards. The
 * two key-value tables follow the same rules, so several tests loop over kTables and repeat each
 * step for both. Two special protectors replace the usual key: one makes sealing and opening wait,
 * the other refuses a single value. A test puts its protector in place before it calls start,
 * which builds the state that uses it. Some tests go past the commands to state().db, to plant odd
 * bytes or to poison the store.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The user's key behind a slow lookup (a slow or locked keyring): seal and open wait until
// the test says it was found, and the test can tell when a call waits.
class SlowKey final : public veyo::platform::DataProtector {
  public:
    // Wraps the key in use before, so values sealed with that key can still be opened once the
    // wait is over.
    explicit SlowKey(std::shared_ptr<const DataProtector> key) : key_(std::move(key)) {}
    veyo::Result<std::string> seal(std::string_view plain) const override {
        wait();
        return key_->seal(plain);
    }
    veyo::Result<std::string> open(std::string_view sealed) const override {
        wait();
        return key_->open(sealed);
    }
    // Answers at once even while seal and open are held up, so a caller can ask without getting
    // stuck.
    bool key_known() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return found_;
    }

    void find() {
        std::lock_guard<std::mutex> lock(mutex_);
        found_ = true;
        // One condition variable serves both the held calls and someone_waits, so all of them are
        // woken and each checks its own condition.
        changed_.notify_all();
    }
    // Whether a call came to wait for the key (within a generous bound, never reached
    // when one does).
    bool someone_waits() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count is checked before sleeping, so a call that began to wait earlier is noticed
        // too. This has to run before find, after which the count can drop back to 0.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ > 0; });
    }

  private:
    void wait() const {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count goes up before the notification, or someone_waits would wake and see nothing.
        // The wait gives the mutex up while it sleeps, which lets find and key_known take it.
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return found_; });
        --waiting_;
    }

    std::shared_ptr<const DataProtector> key_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int waiting_ = 0;
    // Goes from false to true once; later seals and opens then pass without waiting.
    bool found_ = false;
};

// A call sent as the window sends it; answered later.
struct SentCall {
    // Must come first: the future below is taken from this promise and both callbacks hold a share
    // of it, which keeps it alive for an answer that comes late.
    std::shared_ptr<std::promise<json>> answer = std::make_shared<std::promise<json>>();
    std::future<json> answered = answer->get_future();
    veyo::app::Responder responder{[a = answer](json v) { a->set_value(std::move(v)); },
                                   [a = answer](json v) {
                                       // A refusal is wrapped in an object, so it cannot equal any
                                       // of the expected values and its reason shows in the
                                       // failure text.
                                       a->set_value({{"refused", v}});
                                   }};
};

// The window's thread sends settings calls while the user's key is still being looked up:
// it must go on (painting, serving the page) instead of waiting for the key, and the store
// stays free for its other users (the offline server's reads); the calls are then answered
// in the order they came.
TEST_F(SettingsCommands, AKeyStillBeingLookedUpHoldsNeitherTheCallerNorTheStore) {
    // Stored under the quick key, so that the first held call has a real value to open.
    ASSERT_TRUE(invoke("set_app_setting", {{"key", "session"}, {"value", "stored"}}).resolved);
    auto key = std::make_shared<SlowKey>(protector);
    protector = key;
    // The old state is dropped from the context before start makes one that uses the slow key.
    context.state = nullptr;
    start();

    // The replies depend on the order: "new" reads as "v" between its write and its delete, and as
    // null after it.
    const std::pair<const char*, json> sent[] = {
        {"get_app_setting", {{"key", "session"}}},
        {"set_app_setting", {{"key", "new"}, {"value", "v"}}},
        {"get_app_setting", {{"key", "new"}}},
        {"delete_app_setting", {{"key", "new"}}},
        {"get_app_setting", {{"key", "new"}}},
    };
    std::vector<SentCall> calls(std::size(sent));
    // Sent from a thread of its own, so a dispatcher that blocks shows up as a timeout here and
    // does not hang the test.
    auto dispatching = std::async(std::launch::async, [&] {
        for (std::size_t i = 0; i < calls.size(); ++i)
            veyo::app::dispatch_invoke(sent[i].first, sent[i].second, context, calls[i].responder);
    });
    const bool returned =
        dispatching.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A future from std::async waits for its thread when it is destroyed. The key is released
    // before the assertion can leave the test, or a blocked dispatcher would hold it forever.
    if (!returned) key->find();
    ASSERT_TRUE(returned) << "the calling thread waited for the key";
    for (const auto& call : calls)
        EXPECT_FALSE(call.responder.answered());

    // The first call now waits for the key; the store answers others meanwhile.
    const bool waits = key->someone_waits();
    // Whether L1 is found does not matter; the read has to get the store's lock and come back.
    auto other = std::async(std::launch::async,
                            [&] { return veyo::load_manifest_bytes(*state().db, "L1"); });
    const bool store_free = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Released before the results are checked, because neither the held calls nor a reader stuck
    // behind them could finish otherwise.
    key->find();
    EXPECT_TRUE(waits);
    EXPECT_TRUE(store_free) << "the store's lock was held while the key was looked up";

    // One reply for each call sent: the stored value, null for the write, "v", null for the
    // delete, and null for the key that is gone.
    const json expected[] = {"stored", nullptr, "v", nullptr, nullptr};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ASSERT_EQ(calls[i].answered.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << i;
        EXPECT_EQ(calls[i].answered.get(), expected[i]) << i;
    }
}

TEST_F(SettingsCommands, ReadWriteDeleteKeepKeysAndValuesExactly) {
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.get);
        EXPECT_EQ(invoke(t.get, {{"key", "never"}}).value, nullptr);
        const std::string big(300000, 'x');
        // All entries go in before any is read, so keys that were wrongly folded together would
        // overwrite each other. "k" comes twice and its second value has to win, while "K" and "
        // k" are keys of their own.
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
    // Written to one table and then looked for in the other under the same key.
    invoke("set_catalog_cache", {{"key", "solo"}, {"value", "c"}});
    EXPECT_EQ(invoke("get_app_setting", {{"key", "solo"}}).value, nullptr);
}

TEST_F(SettingsCommands, ValuesThatAreNotUtf8ReadAsNullAndBlockMigration) {
    // Planted directly in the store. The bytes ff and fe do not occur in UTF-8, and c3 opens a
    // two-byte sequence that is cut off here.
    ASSERT_TRUE(veyo::write_app_setting(*state().db, "raw", "\xff\xfe"));
    ASSERT_TRUE(veyo::write_catalog_cache(*state().db, "raw", "\xc3"));
    for (const auto& t : kTables) {
        EXPECT_EQ(invoke(t.get, {{"key", "raw"}}).value, nullptr);
        auto migrated =
            invoke(t.migrate, {{"entries", json::array({json::array({"raw", "new"})})}});
        // The key reads as null but its row exists, so the migration counts it as present and
        // stores nothing over it.
        EXPECT_EQ(migrated.value, 0);
    }
    EXPECT_EQ(*veyo::read_app_setting(*state().db, "raw"), std::optional<std::string>("\xff\xfe"));
}

TEST_F(SettingsCommands, MigrationStoresOnlyNewNonBlankKeysFirstOneWinning) {
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.migrate);
        invoke(t.set, {{"key", "kept"}, {"value", "stored"}});
        invoke(t.set, {{"key", "emptied"}, {"value", ""}});
        // Entries may be pairs or objects, and an unknown field in an object is ignored.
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
        // Of the seven entries two are stored, the first "a" and " b ". The second "a" comes too
        // late, two keys are blank, and "kept" and "emptied" already have rows, the latter with an
        // empty value that still counts as stored.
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
    // The protector has to be swapped before start, since the state made there is the one that
    // seals with it.
    protector = std::make_shared<RefusingProtector>();
    start();
    // The entry in the middle is the one refused. "a" was written before it and is not rolled
    // back, and "c" after it is not tried.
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
    // Gives clear_all_offline_data a lesson to delete, which shows how far it gets before the
    // store stops it.
    write_file(lessons_dir() / "L1/bin/a.bin", "x");
    // An exception inside with leaves the connection poisoned for good. It also reaches this test,
    // which catches it so the checks can go on.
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
    // Blank keys are sorted out before the store is used, so a batch with nothing else in it
    // counts 0 even here.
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
    // Read through a separate connection, because get_catalog_cache replies with the value and not
    // with its time.
    ASSERT_EQ(sqlite3_open((app_dir / "manifests.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT updated_at FROM catalog_cache WHERE cache_key = 'k'", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // SQLite owns this text and frees it with the statement, so it is copied into a string before
    // the finalize call.
    std::string stamp = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The statement goes first: sqlite3_close refuses to close a connection that still has one
    // open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // The time differs on each run, so the UTC offset at its end is what gets checked.
    EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
}

TEST_F(SettingsCommands, ClearAllOfflineDataEmptiesLessonsAndKeepsTheRest) {
    // Without a lessons folder it is made again.
    fs::remove_all(lessons_dir());
    ASSERT_TRUE(invoke("clear_all_offline_data").resolved);
    EXPECT_TRUE(fs::is_directory(lessons_dir()));

    write_file(lessons_dir() / "L1/bin/a.bin", "x");
    // Lies right beside the lessons folder, to show that the deletion stays inside it.
    write_file(lessons_dir() / "../keep.txt", "outside lessons");
    auto payload = veyo::lesson::read_manifest_payload(R"({"lesson_id":"L1","expires_at":"E"})");
    // From here L1 is known in four places: its file, its row, the payload cache and the asset
    // registry. Each has to forget it, or a cleared lesson would still seem present.
    ASSERT_TRUE(veyo::lesson::save_manifest(*state().db, *payload));
    // Called for its effect on the cache. If clearing left that copy behind, the same call further
    // down would still find the lesson although its row is gone.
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
    // A lesson with nothing stored gets a complete answer with zeros, not an error.
    EXPECT_EQ(
        status.value.dump(),
        R"({"lessonId":"L1","manifestStored":false,"assetsReady":false,"downloadedAssets":0,"totalAssets":0})");
}

TEST_F(SettingsCommands, WebviewCleanupAndStorageDir) {
    // All three lie in the folder that also holds the database, so the cleanup has to pick out the
    // web view's data and leave manifests.db alone.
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
    // Asked twice to show that the answer stays the same once the folder exists.
    auto dir2 = invoke("get_lesson_storage_dir");
    EXPECT_EQ(dir1.value, (documents / "VEYO Lesson").string());
    EXPECT_EQ(dir1.value, dir2.value);
    // The reply names the parent folder; the lessons folder inside it exists by the time the call
    // returns.
    EXPECT_TRUE(fs::is_directory(fs::path(dir1.value.get<std::string>()) / "lessons"));
    EXPECT_EQ(invoke("compact_app_storage").value, nullptr);
}

}  // namespace
