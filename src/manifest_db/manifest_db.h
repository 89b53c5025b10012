#pragma once

// The back end's only database, manifests.db in the application data folder: stored lesson
// manifests, the page's settings (sealed at rest) and the page's catalogue cache. One
// connection, used only under the DB lock; every operation runs one statement (or one
// batch) under it and reports failures as text. Stored values are never logged.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/locked.h"
#include "common/result.h"
#include "platform/data_protection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace veyo {

// The connection and its cache of prepared statements (used by the reads).
struct DbConnection {
    struct CachedStatement {
        std::string sql;
        sqlite3_stmt* stmt = nullptr;
        std::uint64_t last_used = 0;
    };
    static constexpr std::size_t kStatementCacheCapacity = 16;

    sqlite3* handle = nullptr;
    std::vector<CachedStatement> statement_cache;
    std::uint64_t use_counter = 0;

    DbConnection() = default;
    explicit DbConnection(sqlite3* h) : handle(h) {}
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;
    ~DbConnection();
};

struct ManifestDb {
    std::filesystem::path db_path;
    // Seals app_settings values before they are written and opens them after they are read.
    std::shared_ptr<const platform::DataProtector> protector;
    // The clock that stamps updated_at; replaceable in tests.
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
    Locked<DbConnection> conn{"DB"};
};

// Creates app_dir (missing folders 0700) and opens or creates app_dir/manifests.db (0600),
// in WAL mode with the three tables.
Result<std::shared_ptr<ManifestDb>> open_manifest_db(
    const std::filesystem::path& app_dir, std::shared_ptr<const platform::DataProtector> protector);

Result<bool> has_stored_manifest(ManifestDb& db, std::string_view lesson_id);
// A stored lesson manifest as the store keeps it: the payload's bytes are opaque here.
struct ManifestRow {
    std::string lesson_id;
    std::string payload;
    std::string expires_at;
};

// The stored payload's bytes; none when the lesson is not stored.
Result<std::optional<std::string>> load_manifest_bytes(ManifestDb& db, std::string_view lesson_id);
// Inserts or replaces the row keyed by lesson_id, stamped with the store's clock.
Result<void> save_manifest_row(ManifestDb& db, const ManifestRow& row);
Result<void> delete_manifest(ManifestDb& db, std::string_view lesson_id);
Result<void> delete_all_manifests(ManifestDb& db);
Result<std::vector<std::string>> list_manifest_ids(ManifestDb& db);

// Values are byte strings; none when the key is not stored.
Result<std::optional<std::string>> read_app_setting(ManifestDb& db, std::string_view key);
Result<void> write_app_setting(ManifestDb& db, std::string_view key, std::string_view value);
Result<void> remove_app_setting(ManifestDb& db, std::string_view key);

Result<std::optional<std::string>> read_catalog_cache(ManifestDb& db, std::string_view key);
Result<void> write_catalog_cache(ManifestDb& db, std::string_view key, std::string_view value);
Result<void> remove_catalog_cache(ManifestDb& db, std::string_view key);

// Checkpoints and truncates the write-ahead log, then rebuilds the file.
Result<void> compact_manifest_db(ManifestDb& db);

}  // namespace veyo
