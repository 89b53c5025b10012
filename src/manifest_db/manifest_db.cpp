/*
 * Keeps lesson manifests, app settings and a catalog cache in one SQLite file, manifests.db under
 * app_dir. open_manifest_db prepares the folder and file, opens the connection, applies the schema
 * and hands the handle to the ManifestDb that the other functions take. Those functions reach the
 * connection only through db.conn.with, because it is opened without SQLite's own mutex. Keyed
 * reads and the id listing use cached statements guarded by CachedUse; writes and deletes go
 * through run_write with a statement made for the call. Setting values are sealed and opened by
 * the protector, while manifests and cache entries are stored as given.
 */
#include "manifest_db/manifest_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "common/private_files.h"
#include "common/time_text.h"
#include "common/utf8.h"

namespace veyo {
namespace {

namespace fs = std::filesystem;

// NOMUTEX turns off SQLite's locking of the connection, so two threads must never use the handle
// at once; the lock around DbConnection ensures that.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Pins the combined value: 0x2 read-write, 0x4 create, 0x40 URI and 0x8000 no mutex add up to
// 0x8046.
static_assert(kOpenFlags == 0x8046);
// How long SQLite keeps retrying when another connection holds a lock, before a call fails as
// busy.
constexpr int kBusyTimeoutMs = 5000;

// Run at each open, so every statement must be harmless on an existing database. The journal mode
// is stored in the file, but synchronous belongs to the connection and has to be set again each
// time. With WAL, NORMAL may lose the latest commits on a power cut but keeps the database
// consistent. Of the three BLOB columns, only the one in app_settings receives sealed bytes from
// the functions below.
constexpr const char* kSchemaSql =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "CREATE TABLE IF NOT EXISTS lesson_manifests ("
    "lesson_id TEXT PRIMARY KEY, "
    "payload_enc BLOB NOT NULL, "
    "expires_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS app_settings ("
    "setting_key TEXT PRIMARY KEY, "
    "value_enc BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS catalog_cache ("
    "cache_key TEXT PRIMARY KEY, "
    "value_enc BLOB NOT NULL, "
    "updated_at TEXT NOT NULL);";

// An aggregate query without GROUP BY returns one row even when nothing matches, which
// has_stored_manifest relies on.
constexpr const char* kHasManifestSql =
    "SELECT COUNT(1) FROM lesson_manifests WHERE lesson_id = ?1";
constexpr const char* kLoadManifestSql =
    "SELECT payload_enc FROM lesson_manifests WHERE lesson_id = ?1";
// In the conflict branch, excluded means the row that could not be inserted, so an existing lesson
// gets all three new values in one atomic statement.
constexpr const char* kSaveManifestSql =
    "INSERT INTO lesson_manifests (lesson_id, payload_enc, expires_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(lesson_id) DO UPDATE SET "
    "payload_enc = excluded.payload_enc, "
    "expires_at = excluded.expires_at, "
    "updated_at = excluded.updated_at";
constexpr const char* kDeleteManifestSql = "DELETE FROM lesson_manifests WHERE lesson_id = ?1";
constexpr const char* kDeleteAllManifestsSql = "DELETE FROM lesson_manifests";
constexpr const char* kListManifestIdsSql = "SELECT lesson_id FROM lesson_manifests";
constexpr const char* kReadSettingSql = "SELECT value_enc FROM app_settings WHERE setting_key = ?1";
constexpr const char* kWriteSettingSql =
    "INSERT INTO app_settings (setting_key, value_enc) "
    "VALUES (?1, ?2) "
    "ON CONFLICT(setting_key) DO UPDATE SET value_enc = excluded.value_enc";
constexpr const char* kRemoveSettingSql = "DELETE FROM app_settings WHERE setting_key = ?1";
constexpr const char* kReadCacheSql = "SELECT value_enc FROM catalog_cache WHERE cache_key = ?1";
constexpr const char* kWriteCacheSql =
    "INSERT INTO catalog_cache (cache_key, value_enc, updated_at) "
    "VALUES (?1, ?2, ?3) "
    "ON CONFLICT(cache_key) DO UPDATE SET "
    "value_enc  = excluded.value_enc, "
    "updated_at = excluded.updated_at";
constexpr const char* kRemoveCacheSql = "DELETE FROM catalog_cache WHERE cache_key = ?1";
// VACUUM cannot run inside a transaction, so these two must stay separate statements executed by
// run_batch, which opens none.
constexpr const char* kCompactSql = "PRAGMA wal_checkpoint(TRUNCATE); VACUUM;";

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using OwnedStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// SQLite keeps only the message of the latest call on the handle, so this must run before any
// other call on it, a finalize or reset included. The callers' return statements meet that: the
// Error is built before local guards are destroyed.
Error sqlite_error(sqlite3* handle) {
    return Err(sqlite3_errmsg(handle));
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// A NULL pointer would bind SQL NULL; an empty value must stay an empty TEXT or BLOB.
const char* non_null(std::string_view s) {
    return s.data() ? s.data() : "";
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay alive and
// unchanged until the statement is finalized or its bindings are cleared. The length is passed
// along, so the text needs no terminating NUL.
Result<void> bind_text(sqlite3* handle, sqlite3_stmt* stmt, int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt, index, non_null(text), text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK) {
        return sqlite_error(handle);
    }
    return Ok();
}

Result<void> bind_blob(sqlite3* handle, sqlite3_stmt* stmt, int index, std::string_view bytes) {
    if (sqlite3_bind_blob64(stmt, index, non_null(bytes), bytes.size(), SQLITE_STATIC) !=
        SQLITE_OK) {
        return sqlite_error(handle);
    }
    return Ok();
}

// The type is checked before the value is read, because SQLite lets a BLOB column hold other types
// and would convert them silently. The bytes are copied out, since SQLite's pointer dies with the
// next step, reset or finalize.
Result<std::string> column_blob(sqlite3_stmt* stmt, int index) {
    const int type = sqlite3_column_type(stmt, index);
    if (type != SQLITE_BLOB) {
        return Err(std::string("Column ") + sqlite3_column_name(stmt, index) + " holds " +
                   type_name(type) + " where a BLOB is expected");
    }
    const void* data = sqlite3_column_blob(stmt, index);
    const int size = sqlite3_column_bytes(stmt, index);
    // SQLite returns a null pointer for a zero-length BLOB; that is an empty value here, not a
    // missing one.
    if (size == 0 || data == nullptr) return std::string();
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

Result<std::string> column_text(sqlite3_stmt* stmt, int index) {
    const int type = sqlite3_column_type(stmt, index);
    if (type != SQLITE_TEXT) {
        return Err(std::string("Column ") + sqlite3_column_name(stmt, index) + " holds " +
                   type_name(type) + " where TEXT is expected");
    }
    // Fetched before the byte count, so that the count belongs to the UTF-8 form just returned.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    const int size = sqlite3_column_bytes(stmt, index);
    std::string text = data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    // SQLite does not check the encoding of the TEXT it stores, so it is checked on the way out.
    if (!is_valid_utf8(text)) {
        return Err(std::string("Column ") + sqlite3_column_name(stmt, index) +
                   " is not valid UTF-8 text");
    }
    return text;
}

// Runs each statement of a batch in text order, stepping each once.
Result<void> run_batch(sqlite3* handle, const char* sql) {
    const char* rest = sql;
    while (rest && *rest) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // Compiles only the first statement of rest and points tail at what follows it, which is
        // how the loop moves through the batch.
        if (sqlite3_prepare_v2(handle, rest, -1, &raw, &tail) != SQLITE_OK) {
            return sqlite_error(handle);
        }
        // Finalized at the end of each round, before the next statement runs; VACUUM refuses to
        // work while another statement is still active.
        OwnedStmt stmt(raw);
        rest = tail;
        if (!stmt) continue;  // white space or a comment
        const int rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite_error(handle);
    }
    return Ok();
}

Result<OwnedStmt> prepare_fresh(sqlite3* handle, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return sqlite_error(handle);
    }
    return OwnedStmt(raw);
}

// A statement from the connection's cache, reset and unbound again when this goes out of
// scope so that it holds no pointer to the caller's values and no open read.
class CachedUse {
  public:
    explicit CachedUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~CachedUse() {
        // The result is ignored because reset only repeats the error of the last step, which the
        // caller has already turned into its own.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    CachedUse(const CachedUse&) = delete;
    CachedUse& operator=(const CachedUse&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

  private:
    // Borrowed: the connection's cache owns the statement and finalizes it.
    sqlite3_stmt* stmt_;
};

// Returns the cached statement for this SQL, or compiles and stores one, dropping the least
// recently used when the cache is full. The pointer stays valid until a later call evicts it, so a
// caller should finish with one statement before asking for another.
Result<sqlite3_stmt*> prepare_cached(DbConnection& conn, const char* sql) {
    // A counter instead of a clock: it grows by one on each call, so no two entries share a
    // last_used value and the oldest is always clear.
    const std::uint64_t now = ++conn.use_counter;
    for (auto& entry : conn.statement_cache) {
        if (entry.sql == sql) {
            entry.last_used = now;
            return entry.stmt;
        }
    }
    sqlite3_stmt* raw = nullptr;
    // PERSISTENT tells SQLite the statement will be kept for long, so it avoids its small
    // lookaside memory for it.
    if (sqlite3_prepare_v3(conn.handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        return sqlite_error(conn.handle);
    }
    // Reached only after the new statement compiled, so bad SQL costs no cached entry. With
    // last_used values 3, 7 and 5, the entry with 3 goes. Evicting before the push keeps the size
    // within the capacity.
    if (conn.statement_cache.size() >= DbConnection::kStatementCacheCapacity) {
        auto oldest = std::min_element(
            conn.statement_cache.begin(), conn.statement_cache.end(),
            [](const auto& a, const auto& b) { return a.last_used < b.last_used; });
        sqlite3_finalize(oldest->stmt);
        conn.statement_cache.erase(oldest);
    }
    conn.statement_cache.push_back({sql, raw, now});
    return raw;
}

Result<void> step_done(sqlite3* handle, sqlite3_stmt* stmt) {
    // For statements that return no rows; one that did would count as an error here.
    if (sqlite3_step(stmt) != SQLITE_DONE) return sqlite_error(handle);
    return Ok();
}

// A write or delete: prepared for this call only, every parameter bound as TEXT except the
// one at blob_index (0: none).
Result<void> run_write(DbConnection& conn, const char* sql,
                       std::initializer_list<std::string_view> params, int blob_index = 0) {
    auto stmt = prepare_fresh(conn.handle, sql);
    if (!stmt.ok()) return std::move(stmt).take_error();
    // SQLite numbers parameters from 1, so a blob_index of 0 matches none. For a manifest row with
    // blob_index 2, the id is bound as TEXT, the payload as BLOB and the two times as TEXT.
    int index = 1;
    for (std::string_view param : params) {
        VEYO_TRY(index == blob_index ? bind_blob(conn.handle, stmt->get(), index, param)
                                     : bind_text(conn.handle, stmt->get(), index, param));
        ++index;
    }
    return step_done(conn.handle, stmt->get());
}

// One BLOB column of at most one row keyed by a text parameter; none when no row.
Result<std::optional<std::string>> read_blob_by_key(DbConnection& conn, const char* sql,
                                                    std::string_view key) {
    auto stmt = prepare_cached(conn, sql);
    if (!stmt.ok()) return std::move(stmt).take_error();
    // Must be created before anything is bound, so that each return below resets the statement and
    // lets go of key.
    CachedUse use(stmt.value());
    VEYO_TRY(bind_text(conn.handle, use.get(), 1, key));
    const int rc = sqlite3_step(use.get());
    // No row gives an empty optional, while a stored empty BLOB gives an optional holding an empty
    // string.
    if (rc == SQLITE_DONE) return std::optional<std::string>{};
    if (rc != SQLITE_ROW) return sqlite_error(conn.handle);
    auto value = column_blob(use.get(), 0);
    if (!value.ok()) return std::move(value).take_error();
    return std::optional<std::string>{std::move(value).value()};
}

// Creates the database file owner-only before SQLite does, so that it and the -wal and
// -shm files SQLite derives from it are not readable by others. Failures are left for
// SQLite's open to report.
void create_private_file(const fs::path& path) {
    // O_EXCL makes this fail on an existing file, which is then left as it is, permissions
    // included. A new file stays empty, and SQLite takes an empty file as a new database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

DbConnection::~DbConnection() {
    // Statements go before the handle: with some still open, sqlite3_close_v2 would only mark the
    // connection and keep it alive until the last one is finalized.
    for (auto& entry : statement_cache)
        sqlite3_finalize(entry.stmt);
    statement_cache.clear();
    // The handle is null once open_manifest_db has handed it on, and then there is nothing to
    // close.
    if (handle) sqlite3_close_v2(handle);
}

Result<std::shared_ptr<ManifestDb>> open_manifest_db(
    const fs::path& app_dir, std::shared_ptr<const platform::DataProtector> protector) {
    if (!protector) return Err("Data protection is unavailable: no protector was given");
    // The folder must exist before the file can be created in it.
    VEYO_TRY(create_private_dirs(app_dir));
    const fs::path db_path = app_dir / "manifests.db";
    create_private_file(db_path);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(db_path.c_str(), &raw, kOpenFlags, nullptr);
    // Owns the handle from here on, also when the open failed.
    DbConnection conn(raw);
    // SQLite usually gives back a handle even when the open fails, and the message is read from
    // it. Without a handle, which happens when memory runs out, only the text for the code is
    // left.
    if (rc != SQLITE_OK) {
        if (!raw) return Err(sqlite3_errstr(rc));
        return sqlite_error(raw);
    }
    sqlite3_extended_result_codes(raw, 1);
    // Set before the schema runs, since those statements may already have to wait for another
    // connection's lock.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    VEYO_TRY(run_batch(raw, kSchemaSql));

    auto db = std::make_shared<ManifestDb>();
    db->db_path = db_path;
    db->protector = std::move(protector);
    // Ownership moves to db: the local guard is disarmed first, as both would otherwise close the
    // same handle. Any failure before this point closes it through conn.
    conn.handle = nullptr;
    (void)db->conn.with([&](DbConnection& c) { c.handle = raw; });
    return db;
}

Result<bool> has_stored_manifest(ManifestDb& db, std::string_view lesson_id) {
    return db.conn.with([&](DbConnection& conn) -> Result<bool> {
        auto stmt = prepare_cached(conn, kHasManifestSql);
        if (!stmt.ok()) return std::move(stmt).take_error();
        CachedUse use(stmt.value());
        VEYO_TRY(bind_text(conn.handle, use.get(), 1, lesson_id));
        // Since lesson_id is the primary key, the count is 0 or 1, and getting no row at all means
        // the query itself failed.
        if (sqlite3_step(use.get()) != SQLITE_ROW) return sqlite_error(conn.handle);
        return sqlite3_column_int64(use.get(), 0) > 0;
    });
}

Result<std::optional<std::string>> load_manifest_bytes(ManifestDb& db, std::string_view lesson_id) {
    return db.conn.with(
        [&](DbConnection& conn) { return read_blob_by_key(conn, kLoadManifestSql, lesson_id); });
}

Result<void> save_manifest_row(ManifestDb& db, const ManifestRow& row) {
    // A named local, because run_write binds it by pointer and it must live until the statement
    // has run.
    const std::string updated_at = rfc3339_utc(db.clock());
    return db.conn.with([&](DbConnection& conn) {
        return run_write(conn, kSaveManifestSql,
                         {row.lesson_id, row.payload, row.expires_at, updated_at}, 2);
    });
}

Result<void> delete_manifest(ManifestDb& db, std::string_view lesson_id) {
    return db.conn.with(
        [&](DbConnection& conn) { return run_write(conn, kDeleteManifestSql, {lesson_id}); });
}

Result<void> delete_all_manifests(ManifestDb& db) {
    return db.conn.with(
        [&](DbConnection& conn) { return run_write(conn, kDeleteAllManifestsSql, {}); });
}

// Returns the ids in whatever order SQLite yields them, as the query has no ORDER BY. An empty
// table gives an empty list; a bad row fails the whole call and the ids gathered so far are
// dropped.
Result<std::vector<std::string>> list_manifest_ids(ManifestDb& db) {
    return db.conn.with([&](DbConnection& conn) -> Result<std::vector<std::string>> {
        auto stmt = prepare_cached(conn, kListManifestIdsSql);
        if (!stmt.ok()) return std::move(stmt).take_error();
        CachedUse use(stmt.value());
        std::vector<std::string> ids;
        for (;;) {
            const int rc = sqlite3_step(use.get());
            if (rc == SQLITE_DONE) return ids;
            if (rc != SQLITE_ROW) return sqlite_error(conn.handle);
            auto id = column_text(use.get(), 0);
            if (!id.ok()) return std::move(id).take_error();
            ids.push_back(std::move(id).value());
        }
    });
}

Result<std::optional<std::string>> read_app_setting(ManifestDb& db, std::string_view key) {
    // Opened outside the lock: opening may wait for the key's lookup, and every other user
    // of the store would wait with it.
    auto sealed = db.conn.with(
        [&](DbConnection& conn) { return read_blob_by_key(conn, kReadSettingSql, key); });
    // An error and a missing key both go back unchanged, so the protector is called only when
    // there is a stored value.
    if (!sealed.ok() || !sealed.value()) return sealed;
    auto plain = db.protector->open(*sealed.value());
    if (!plain.ok()) return Err("Stored setting cannot be read: " + plain.error());
    return std::optional<std::string>{std::move(plain).value()};
}

Result<void> write_app_setting(ManifestDb& db, std::string_view key, std::string_view value) {
    // Sealed before the lock is taken, for the same reason as in read_app_setting. If sealing
    // fails, nothing is written and the old value stays.
    auto sealed = db.protector->seal(value);
    if (!sealed.ok()) return Err("Setting cannot be protected: " + sealed.error());
    return db.conn.with([&](DbConnection& conn) {
        return run_write(conn, kWriteSettingSql, {key, sealed.value()}, 2);
    });
}

Result<void> remove_app_setting(ManifestDb& db, std::string_view key) {
    return db.conn.with(
        [&](DbConnection& conn) { return run_write(conn, kRemoveSettingSql, {key}); });
}

Result<std::optional<std::string>> read_catalog_cache(ManifestDb& db, std::string_view key) {
    return db.conn.with(
        [&](DbConnection& conn) { return read_blob_by_key(conn, kReadCacheSql, key); });
}

// Records when the entry was written; read_catalog_cache returns only the value and applies no age
// limit.
Result<void> write_catalog_cache(ManifestDb& db, std::string_view key, std::string_view value) {
    const std::string updated_at = rfc3339_utc(db.clock());
    return db.conn.with([&](DbConnection& conn) {
        return run_write(conn, kWriteCacheSql, {key, value, updated_at}, 2);
    });
}

Result<void> remove_catalog_cache(ManifestDb& db, std::string_view key) {
    return db.conn.with(
        [&](DbConnection& conn) { return run_write(conn, kRemoveCacheSql, {key}); });
}

Result<void> compact_manifest_db(ManifestDb& db) {
    // The lock is held for both statements, and VACUUM rewrites the whole database, so other users
    // of the store wait until it ends.
    return db.conn.with([&](DbConnection& conn) { return run_batch(conn.handle, kCompactSql); });
}

}  // namespace veyo
