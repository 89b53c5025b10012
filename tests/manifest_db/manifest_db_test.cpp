/*
 * Checks the manifest store from both sides: through its free functions and through a second
 * SQLite connection that reads and alters the same file. The fixture opens a store in a temporary
 * folder before each test, with an in-memory protector and a clock that returns a settable time,
 * so sealed values can be reopened and stored times compared exactly. Calling open() again stands
 * for a restart. The raw connection shows what reached the disk, plants rows the store must refuse
 * and holds locks the store must wait for. Later tests cover poisoning, compaction and threads
 * sharing one connection.
 */
#include "manifest_db/manifest_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "../support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using veyo::ManifestDb;
using veyo::ManifestRow;
using veyo::testing::TempDir;

// The mask drops the file type bits but keeps setuid, setgid and sticky, so a comparison with 0700
// also fails when one of those is set. If stat fails, the zeroed struct makes the result 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A second, independent connection for looking at (and damaging) the file directly.
class RawDb {
  public:
    // Without SQLITE_OPEN_CREATE a missing file is a failure here, not a new empty database, so
    // the store must have made the file first.
    explicit RawDb(const fs::path& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~RawDb() { sqlite3_close_v2(db_); }

    // ASSERT_EQ returns from this helper only. The calling test records the failure but carries on
    // with its next line.
    void exec(const std::string& sql) {
        char* msg = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << msg;
    }

    // The storage class is kept beside the bytes because an empty BLOB and a NULL both have no
    // bytes, and TEXT and BLOB can hold the same ones.
    struct Cell {
        int type = SQLITE_NULL;
        std::string bytes;
    };
    // Every row's cells, as stored.
    std::vector<std::vector<Cell>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        // If the statement does not compile, stmt stays null, the first step does not yield a row
        // and the result is empty, with the SQLite message in the test log.
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        std::vector<std::vector<Cell>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<Cell> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The type has to be read before the blob call below: that call may convert the
                // value, after which SQLite no longer defines what the column type reports.
                Cell cell{sqlite3_column_type(stmt, i), {}};
                const void* data = sqlite3_column_blob(stmt, i);
                // Asked for after the blob so that the size belongs to the converted form. A
                // number comes back as its text, which is why a count can be compared with "200".
                const int size = sqlite3_column_bytes(stmt, i);
                // SQLite returns a null pointer for a zero-length BLOB, so bytes stays empty and
                // type alone tells it from NULL.
                if (data) cell.bytes.assign(static_cast<const char*>(data), size);
                row.push_back(std::move(cell));
            }
            out.push_back(std::move(row));
        }
        // Finalizing ends the read, so this connection keeps no old snapshot and the next call
        // sees what the store has committed since.
        sqlite3_finalize(stmt);
        return out;
    }
    // For queries with a single answer: gives the first column of the first row. No row, or more
    // than one, is recorded as a failure, and no row yields "".
    std::string text(const std::string& sql) {
        auto r = rows(sql);
        EXPECT_EQ(r.size(), 1u) << sql;
        return r.empty() ? "" : r[0][0].bytes;
    }

  private:
    sqlite3* db_ = nullptr;
};

// The store keeps a payload's bytes as they are: any bytes do, valid UTF-8 or not.
ManifestRow sample_row(std::string id, std::string title, std::string expires) {
    std::string payload = "{\"lesson_id\":\"" + id + "\",\"lesson_title\":\"" + title + "\"}";
    // The NUL is pushed as a character because appending it as a C string would add nothing.
    // Together with the 0xFF byte, which cannot occur in UTF-8, it exposes code that treats a
    // payload as text or stops at a terminator.
    payload.push_back('\0');
    payload += "\xff";
    // The id is moved only here, after the payload has been built from it.
    return ManifestRow{std::move(id), std::move(payload), std::move(expires)};
}

// Gives 1 March 2026 at the chosen hour, 15 minutes and 30 seconds past, in UTC. instant(8, 250
// ms) is the time the store writes as 2026-03-01T08:15:30.250+00:00.
system_clock::time_point instant(int hour, milliseconds fraction) {
    return time_point_cast<system_clock::duration>(sys_days(2026y / March / 1) + hours(hour) +
                                                   minutes(15) + seconds(30) + fraction);
}

class Store : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    // Opens or reopens the store. A protector passed in serves this opening only, since protector_
    // is left alone; a later open() without an argument goes back to the first key.
    void open(std::shared_ptr<const veyo::platform::DataProtector> protector = nullptr) {
        // The old handle is let go before the file is opened again. If opening fails, db_ stays
        // null instead of pointing at the previous store.
        db_.reset();
        auto db = veyo::open_manifest_db(app_dir(), protector ? protector : protector_);
        ASSERT_TRUE(db.ok()) << db.error();
        db_ = db.value();
        // The clock belongs to the new object and must be set after each opening. It reads now_
        // when called, so a test moves time just by assigning to now_.
        db_->clock = [this] { return now_; };
    }

    // The fixture creates neither of these two levels, so the store has to make both, and the
    // first test checks the mode of each.
    fs::path app_dir() const { return tmp_.path() / "data" / "vn.example.app"; }
    fs::path db_file() const { return app_dir() / "manifests.db"; }

    TempDir tmp_;
    // One protector lives as long as the test, so settings sealed before a reopen can still be
    // read after it. A second call to make_memory_protector would bring another key.
    std::shared_ptr<const veyo::platform::DataProtector> protector_ =
        veyo::platform::make_memory_protector();
    system_clock::time_point now_ = instant(8, milliseconds(250));
    // Declared last and so destroyed first, while the clock's now_ and the temporary folder still
    // exist.
    std::shared_ptr<ManifestDb> db_;
};

TEST_F(Store, FirstOpenCreatesPrivateFolderAndFileWithTheExactSchema) {
    EXPECT_EQ(mode_of(app_dir()), 0700u);
    EXPECT_EQ(mode_of(app_dir().parent_path()), 0700u);
    EXPECT_EQ(db_->db_path, db_file());
    // A write makes sure the -wal and -shm files are there before their modes are checked below.
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "k", "v").ok());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path file = db_file();
        // += joins the suffix to the file name, giving manifests.db-wal; the / operator would have
        // made a path inside it. The empty suffix checks the database file itself.
        file += suffix;
        EXPECT_EQ(mode_of(file), 0600u) << file;
    }

    RawDb raw(db_file());
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    // Sorting by name fixes which index holds which table, and the type filter leaves out the
    // indexes SQLite makes for the text primary keys. The stored SQL is compared word for word, so
    // even a change in column order or spacing fails.
    auto schema =
        raw.rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
    ASSERT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema[0][0].bytes, "app_settings");
    EXPECT_EQ(schema[0][1].bytes,
              "CREATE TABLE app_settings (setting_key TEXT PRIMARY KEY, value_enc BLOB NOT NULL)");
    EXPECT_EQ(schema[1][0].bytes, "catalog_cache");
    EXPECT_EQ(schema[1][1].bytes,
              "CREATE TABLE catalog_cache (cache_key TEXT PRIMARY KEY, value_enc BLOB NOT NULL, "
              "updated_at TEXT NOT NULL)");
    EXPECT_EQ(schema[2][0].bytes, "lesson_manifests");
    EXPECT_EQ(schema[2][1].bytes,
              "CREATE TABLE lesson_manifests (lesson_id TEXT PRIMARY KEY, payload_enc BLOB NOT "
              "NULL, expires_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
}

TEST_F(Store, ReopeningKeepsEveryRow) {
    ASSERT_TRUE(veyo::save_manifest_row(*db_, sample_row("L1", "Bài học", "2027-01-01")).ok());
    ASSERT_TRUE(veyo::write_app_setting(*db_, "session", "{\"accessToken\":\"t\"}").ok());
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "grades", "[1,2]").ok());
    // Reopened with the same protector; under another one the session setting could not be read
    // back.
    open();
    EXPECT_EQ(veyo::list_manifest_ids(*db_).value(), std::vector<std::string>{"L1"});
    EXPECT_EQ(veyo::read_app_setting(*db_, "session").value(), "{\"accessToken\":\"t\"}");
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "grades").value(), "[1,2]");
}

TEST_F(Store, OpenFailsWithTheFileSystemsTextWhenTheFolderCannotBeMade) {
    const fs::path blocker = tmp_.path() / "file";
    // A regular file takes the place of the parent folder. The temporary stream is closed at the
    // end of the statement, so the file exists before the store tries to make a folder under it.
    std::ofstream(blocker) << "x";
    auto db = veyo::open_manifest_db(blocker / "app", protector_);
    ASSERT_FALSE(db.ok());
    // The message names the parent that could not serve as a folder, not the "app" folder below
    // it.
    EXPECT_EQ(db.error(), "Cannot create folder " + blocker.string() + ": Not a directory");
}

TEST_F(Store, ManifestRowsAreUpsertedListedAndDeleted) {
    const ManifestRow first = sample_row("L1", "Bài học", "2027-01-01T00:00:00Z");
    ASSERT_TRUE(veyo::save_manifest_row(*db_, first).ok());
    EXPECT_TRUE(veyo::has_stored_manifest(*db_, "L1").value());
    EXPECT_EQ(veyo::load_manifest_bytes(*db_, "L1").value(), first.payload);

    RawDb raw(db_file());
    auto row = raw.rows("SELECT payload_enc, expires_at, updated_at FROM lesson_manifests");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].type, SQLITE_BLOB);
    EXPECT_EQ(row[0][0].bytes, first.payload);
    EXPECT_EQ(row[0][1].type, SQLITE_TEXT);
    EXPECT_EQ(row[0][1].bytes, "2027-01-01T00:00:00Z");
    // The time comes from the injected clock, while the expiry above is kept exactly as the caller
    // gave it.
    EXPECT_EQ(row[0][2].bytes, "2026-03-01T08:15:30.250+00:00");

    // Saving again replaces the row's payload, expiry and time, keeping one row.
    now_ = instant(9, milliseconds(0));
    const ManifestRow second = sample_row("L1", "Bài học mới", "2028-06-30");
    ASSERT_TRUE(veyo::save_manifest_row(*db_, second).ok());
    // The raw connection has stayed open since before the second save; it sees the new row because
    // its earlier query was finalized.
    row = raw.rows("SELECT payload_enc, expires_at, updated_at FROM lesson_manifests");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].bytes, second.payload);
    EXPECT_EQ(row[0][1].bytes, "2028-06-30");
    // A zero fraction is left out altogether: 09:15:30 and 0 ms gives 09:15:30+00:00, not
    // 09:15:30.000+00:00.
    EXPECT_EQ(row[0][2].bytes, "2026-03-01T09:15:30+00:00");
    EXPECT_EQ(veyo::load_manifest_bytes(*db_, "L1").value(), second.payload);

    // An expiry of "x" is accepted, since saving does not check that the text is a date.
    ASSERT_TRUE(veyo::save_manifest_row(*db_, sample_row("L2", "", "x")).ok());
    auto ids = veyo::list_manifest_ids(*db_).value();
    // Sorted here so that the test does not depend on the order in which ids are listed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"L1", "L2"}));

    ASSERT_TRUE(veyo::delete_manifest(*db_, "L1").ok());
    // Deleting an id that has no row is a success, so callers need not check first.
    ASSERT_TRUE(veyo::delete_manifest(*db_, "never-stored").ok());
    EXPECT_FALSE(veyo::has_stored_manifest(*db_, "L1").value());
    EXPECT_EQ(veyo::list_manifest_ids(*db_).value(), std::vector<std::string>{"L2"});
    ASSERT_TRUE(veyo::delete_all_manifests(*db_).ok());
    EXPECT_TRUE(veyo::list_manifest_ids(*db_).value().empty());
}

TEST_F(Store, AMissingManifestIsNoneAndATextPayloadIsAnError) {
    EXPECT_FALSE(veyo::has_stored_manifest(*db_, "L9").value());
    auto missing = veyo::load_manifest_bytes(*db_, "L9");
    // A missing row is a successful result holding no value, kept apart from the error a damaged
    // row gives below.
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value().has_value());

    RawDb raw(db_file());
    // A column declared BLOB does not convert what is put into it, so this literal stays TEXT,
    // which the store itself would not write.
    raw.exec("INSERT INTO lesson_manifests VALUES ('as-text', '{\"lesson_id\":\"x\"}', 'e', 'u')");
    auto text = veyo::load_manifest_bytes(*db_, "as-text");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "Column payload_enc holds TEXT where a BLOB is expected");
    // The damaged row is reported, not removed.
    EXPECT_TRUE(veyo::has_stored_manifest(*db_, "as-text").value());
}

TEST_F(Store, ListingStopsAtAnIdThatIsNotUtf8Text) {
    RawDb raw(db_file());
    // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte (80 to BF). The cast
    // only relabels the bytes, so the id is stored as TEXT that is not valid UTF-8.
    raw.exec("INSERT INTO lesson_manifests VALUES (CAST(X'C328' AS TEXT), X'00', 'e', 'u')");
    auto ids = veyo::list_manifest_ids(*db_);
    // One bad id fails the whole listing; it is not skipped, so a caller cannot mistake a partial
    // list for a full one.
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error(), "Column lesson_id is not valid UTF-8 text");

    // The first bad row has to go, or the listing could stop at it again and not reach the storage
    // class check.
    raw.exec("DELETE FROM lesson_manifests");
    // TEXT affinity converts numbers but leaves a BLOB as it is, so the id keeps the wrong storage
    // class although its bytes are plain ASCII.
    raw.exec("INSERT INTO lesson_manifests VALUES (X'4C31', X'00', 'e', 'u')");
    ids = veyo::list_manifest_ids(*db_);
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error(), "Column lesson_id holds BLOB where TEXT is expected");
}

TEST_F(Store, SettingsAreSealedAtRestAndReadBackPlain) {
    const std::string token = R"({"accessToken":"eyJhbGciOi.secret","refreshToken":"r-123"})";
    ASSERT_TRUE(veyo::write_app_setting(*db_, "auth.session", token).ok());
    EXPECT_EQ(veyo::read_app_setting(*db_, "auth.session").value(), token);

    RawDb raw(db_file());
    auto stored = raw.rows("SELECT value_enc FROM app_settings WHERE setting_key = 'auth.session'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0].type, SQLITE_BLOB);
    EXPECT_EQ(stored[0][0].bytes.find("secret"), std::string::npos);
    EXPECT_EQ(stored[0][0].bytes.find("accessToken"), std::string::npos);
    // The column holds exactly what the protector produced, with nothing wrapped around it: the
    // raw bytes open directly to the token.
    EXPECT_EQ(protector_->open(stored[0][0].bytes).value(), token);

    // Keys are exact: case and surrounding white space make other keys; "" is a key too.
    struct Case {
        const char* key;
        const char* value;
    };
    // The last case stores an empty value, which must come back as "" and not as a missing
    // setting.
    const Case cases[] = {{"Auth.session", "A"}, {" auth.session", "B"}, {"", "C"}, {"e", ""}};
    // The whole set is written before any is read, so two keys folded into one would show up as an
    // overwritten value.
    for (const auto& c : cases)
        ASSERT_TRUE(veyo::write_app_setting(*db_, c.key, c.value).ok());
    for (const auto& c : cases) {
        EXPECT_EQ(veyo::read_app_setting(*db_, c.key).value(), std::optional<std::string>(c.value))
            << c.key;
    }
    EXPECT_EQ(veyo::read_app_setting(*db_, "auth.session").value(), token);

    ASSERT_TRUE(veyo::write_app_setting(*db_, "auth.session", "second").ok());
    EXPECT_EQ(veyo::read_app_setting(*db_, "auth.session").value(), "second");
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM app_settings WHERE setting_key = 'auth.session'"),
              "1");

    ASSERT_TRUE(veyo::remove_app_setting(*db_, "auth.session").ok());
    // The second removal finds nothing and still succeeds.
    ASSERT_TRUE(veyo::remove_app_setting(*db_, "auth.session").ok());
    EXPECT_EQ(veyo::read_app_setting(*db_, "auth.session").value(), std::nullopt);
    EXPECT_EQ(veyo::read_app_setting(*db_, "never").value(), std::nullopt);
}

TEST_F(Store, ASettingThatDoesNotOpenIsAnErrorAndStaysStored) {
    ASSERT_TRUE(veyo::write_app_setting(*db_, "login", "hoa@example.vn").ok());
    RawDb raw(db_file());
    // The table has one row at this point, so text() returns its sealed bytes, kept to prove later
    // that failed calls changed nothing.
    const std::string before = raw.text("SELECT value_enc FROM app_settings");

    // Another key (the key file was replaced, or the file came from another account).
    open(veyo::platform::make_memory_protector());
    // Opening the store under a foreign key succeeded; the mismatch shows only when a setting is
    // read.
    auto foreign = veyo::read_app_setting(*db_, "login");
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error(),
              "Stored setting cannot be read: Protected value could not be decrypted: it was "
              "sealed under another key or has been damaged");

    // No key at all: reads and writes fail, nothing is written or lost.
    open(veyo::platform::make_unavailable_protector("key file missing"));
    EXPECT_EQ(veyo::read_app_setting(*db_, "login").error(),
              "Stored setting cannot be read: Data protection is unavailable: key file missing");
    EXPECT_EQ(veyo::write_app_setting(*db_, "login", "other").error(),
              "Setting cannot be protected: Data protection is unavailable: key file missing");
    // The failed write left the earlier sealed value in place instead of clearing it or storing
    // "other" unsealed.
    EXPECT_EQ(raw.text("SELECT value_enc FROM app_settings"), before);

    // Plain text written by some other program is not taken for a sealed value.
    raw.exec("INSERT INTO app_settings VALUES ('plain', CAST('hello' AS BLOB))");
    // Back to the first key, so that the next error can only be about the format and the login
    // value opens again.
    open();
    // The planted value is a BLOB, so it passes the storage class check and it is the protector
    // that refuses it.
    EXPECT_EQ(veyo::read_app_setting(*db_, "plain").error(),
              "Stored setting cannot be read: Protected value is not in a known sealed format");
    EXPECT_EQ(veyo::read_app_setting(*db_, "login").value(), "hoa@example.vn");
}

TEST_F(Store, CatalogueValuesAreStoredByteForByteWithTheirWriteTime) {
    // The length is given because the literal contains a NUL: 14 bytes of JSON, the NUL and 0xFF
    // make 16. Without it the string would end after the JSON.
    const std::string value("{\"grades\":[1]}\0\xff", 16);
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "catalog:grades", value).ok());
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "catalog:grades").value(), value);

    RawDb raw(db_file());
    auto row = raw.rows("SELECT value_enc, updated_at FROM catalog_cache");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].type, SQLITE_BLOB);
    // Unlike a setting, a catalogue value is not sealed: the bytes in value_enc are the caller's
    // own.
    EXPECT_EQ(row[0][0].bytes, value);
    EXPECT_EQ(row[0][1].bytes, "2026-03-01T08:15:30.250+00:00");

    now_ = instant(10, milliseconds(1));
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "catalog:grades", "").ok());
    row = raw.rows("SELECT value_enc, updated_at FROM catalog_cache");
    ASSERT_EQ(row.size(), 1u);
    // An empty value is stored as a zero-length BLOB, not as NULL, which the NOT NULL column would
    // refuse. It therefore reads back as "", while a removed key gives no value.
    EXPECT_EQ(row[0][0].type, SQLITE_BLOB);
    // The fraction is padded to three digits: 1 ms is written as .001.
    EXPECT_EQ(row[0][1].bytes, "2026-03-01T10:15:30.001+00:00");
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "catalog:grades").value(), "");

    ASSERT_TRUE(veyo::remove_catalog_cache(*db_, "catalog:grades").ok());
    ASSERT_TRUE(veyo::remove_catalog_cache(*db_, "catalog:grades").ok());
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "catalog:grades").value(), std::nullopt);
}

TEST_F(Store, AValueColumnOfAnotherStorageClassIsAnError) {
    RawDb raw(db_file());
    // The BLOB column keeps 42 as an INTEGER. Reading it must fail and not hand back the text
    // "42", which SQLite would convert it to on request.
    raw.exec("INSERT INTO app_settings VALUES ('n', 42)");
    raw.exec("INSERT INTO catalog_cache VALUES ('t', 'text', 'u'), ('r', 1.5, 'u')");
    EXPECT_EQ(veyo::read_app_setting(*db_, "n").error(),
              "Column value_enc holds INTEGER where a BLOB is expected");
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "t").error(),
              "Column value_enc holds TEXT where a BLOB is expected");
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "r").error(),
              "Column value_enc holds REAL where a BLOB is expected");
    // The store stays usable.
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "t", "fixed").ok());
    // The upsert replaced the TEXT value with a BLOB, so writing a key again repairs its row.
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "t").value(), "fixed");
}

TEST_F(Store, SqliteFailuresComeBackAsItsText) {
    RawDb raw(db_file());
    raw.exec("DROP TABLE catalog_cache");
    // SQLite's own message comes through without a prefix, unlike protector errors, which are
    // introduced by "Stored setting cannot be read".
    EXPECT_EQ(veyo::read_catalog_cache(*db_, "k").error(), "no such table: catalog_cache");
    EXPECT_EQ(veyo::write_catalog_cache(*db_, "k", "v").error(), "no such table: catalog_cache");
    // Other tables keep working; the next open puts the table back.
    ASSERT_TRUE(veyo::write_app_setting(*db_, "k", "v").ok());
    open();
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "k", "v").ok());
}

TEST_F(Store, APoisonedLockFailsEveryOperationWithoutTouchingTheFile) {
    ASSERT_TRUE(veyo::write_catalog_cache(*db_, "k", "v").ok());
    // An exception leaving the callback reaches the caller and also marks the connection's lock as
    // poisoned, which is the state the calls below start from.
    EXPECT_THROW(
        (void)db_->conn.with([](veyo::DbConnection&) { throw std::runtime_error("boom"); }),
        std::runtime_error);

    const ManifestRow manifest = sample_row("L1", "t", "e");
    // A braced list is evaluated in order, so the number in a failure message is the position
    // here, counted from 0: operation 2 is the save and 12 the compaction.
    std::vector<std::string> errors = {
        veyo::has_stored_manifest(*db_, "L1").error(),
        veyo::load_manifest_bytes(*db_, "L1").error(),
        veyo::save_manifest_row(*db_, manifest).error(),
        veyo::delete_manifest(*db_, "L1").error(),
        veyo::delete_all_manifests(*db_).error(),
        veyo::list_manifest_ids(*db_).error(),
        veyo::read_app_setting(*db_, "k").error(),
        veyo::write_app_setting(*db_, "k", "v").error(),
        veyo::remove_app_setting(*db_, "k").error(),
        veyo::read_catalog_cache(*db_, "k").error(),
        veyo::write_catalog_cache(*db_, "k", "w").error(),
        veyo::remove_catalog_cache(*db_, "k").error(),
        veyo::compact_manifest_db(*db_).error(),
    };
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i], "DB lock poisoned") << "operation " << i;
    }
    // The store now refuses reads as well, so the file has to be checked through the raw
    // connection. The value is still "v", so neither the write of "w" nor the removal got through.
    RawDb raw(db_file());
    EXPECT_EQ(raw.text("SELECT value_enc FROM catalog_cache WHERE cache_key = 'k'"), "v");
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM lesson_manifests"), "0");
}

TEST_F(Store, CompactionTruncatesTheLogAndDropsFreePages) {
    ASSERT_TRUE(veyo::compact_manifest_db(*db_).ok());  // nothing in the log yet

    const std::string big(64 * 1024, 'x');
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(veyo::write_catalog_cache(*db_, "k" + std::to_string(i), big).ok());
    }
    // Deleting leaves the emptied pages on the free list of the file, which gives the compaction
    // something to drop.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(veyo::remove_catalog_cache(*db_, "k" + std::to_string(i)).ok());
    }
    fs::path wal = db_file();
    wal += "-wal";
    const auto wal_before = fs::file_size(wal);
    // Each value passed through the log in full: 20 times 65,536 is 1,310,720 bytes, and page
    // overhead comes on top.
    EXPECT_GT(wal_before, big.size() * 20);

    // Every kind of read leaves its cached statement idle, else VACUUM would refuse to run.
    ASSERT_TRUE(veyo::save_manifest_row(*db_, sample_row("L1", "t", "e")).ok());
    ASSERT_TRUE(veyo::write_app_setting(*db_, "s", "v").ok());
    (void)veyo::has_stored_manifest(*db_, "L1");
    (void)veyo::load_manifest_bytes(*db_, "L1");
    (void)veyo::list_manifest_ids(*db_);
    (void)veyo::read_app_setting(*db_, "s");
    (void)veyo::read_catalog_cache(*db_, "missing");

    ASSERT_TRUE(veyo::compact_manifest_db(*db_).ok());
    // The log was truncated; what is left is only the rebuild written after that.
    EXPECT_LT(fs::file_size(wal), wal_before / 10);
    RawDb raw(db_file());
    // The vacuum rebuilt the file without its unused pages, and the setting read next shows that
    // live rows came through it.
    EXPECT_EQ(raw.text("PRAGMA freelist_count"), "0");
    EXPECT_EQ(veyo::read_app_setting(*db_, "s").value(), "v");
}

TEST_F(Store, ThreadsShareTheConnectionSafely) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                // Keys such as "t2-17" are unique to a thread and a round, so each read below must
                // return that thread's own write whatever the others do.
                const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(veyo::write_app_setting(*db_, key, key).ok());
                EXPECT_EQ(veyo::read_app_setting(*db_, key).value(), key);
                EXPECT_TRUE(veyo::write_catalog_cache(*db_, key, key).ok());
                EXPECT_TRUE(veyo::list_manifest_ids(*db_).ok());
            }
        });
    }
    // The threads use the fixture and must end before the rows are counted; destroying one that
    // was not joined would also end the program.
    for (auto& th : threads)
        th.join();
    RawDb raw(db_file());
    // 4 threads times 50 rounds makes 200 distinct keys, so a lower count means a lost write.
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM app_settings"), "200");
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM catalog_cache"), "200");
}

// Another connection to the file (another copy of the program, a tool) holding the write
// lock for a moment delays a write; it does not fail it.
TEST_F(Store, AWriteWaitsForAnotherConnectionsWriteLock) {
    // The manifest write stores plain bytes and the setting write seals first, so both kinds of
    // write are made to wait.
    const struct {
        const char* name;
        std::function<veyo::Result<void>()> write;
    } writes[] = {
        {"manifest", [&] { return veyo::save_manifest_row(*db_, sample_row("L1", "T", "E")); }},
        {"setting", [&] { return veyo::write_app_setting(*db_, "k", "v"); }},
    };
    for (const auto& w : writes) {
        RawDb other(db_file());
        // IMMEDIATE takes the write lock at once, not at the first change, so it is held before
        // the store begins to write.
        other.exec("BEGIN IMMEDIATE");
        // The release needs its own thread, because this one is blocked inside the store's write
        // until the lock is free.
        std::thread holder([&] {
            std::this_thread::sleep_for(milliseconds(300));
            other.exec("COMMIT");
        });
        auto written = w.write();
        // The holder uses the raw connection by reference, so it must finish before that
        // connection goes out of scope.
        holder.join();
        EXPECT_TRUE(written.ok()) << w.name << ": " << written.error();
    }
    EXPECT_EQ(veyo::list_manifest_ids(*db_).value(), std::vector<std::string>{"L1"});
    EXPECT_EQ(veyo::read_app_setting(*db_, "k").value(), "v");
}

}  // namespace
