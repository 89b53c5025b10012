/*
 * Answers the page's storage commands from the manifest database and the lessons folder. Settings
 * and catalogue cache share one set of get, set, delete and migrate functions, and a PageTable
 * value picks the database call. Registration binds that value at compile time through small
 * templates, while the other commands run through lambdas. Database and file errors pass through
 * internal_error on their way to the page. Clearing offline data depends on its order: downloads
 * are halted first, then files, manifests, payload cache and asset registry are emptied.
 */
#include "app/storage_commands.h"

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "common/utf8.h"
#include "lesson/lesson_state.h"

namespace veyo::app {

namespace fs = std::filesystem;
using lesson::LessonState;

namespace {

// How long clear_all_offline_data waits for cancelled downloads to let go.
constexpr std::chrono::milliseconds kDownloadStopWait{2000};

// Whatever is not AppSettings goes to the catalogue cache, here and in write_entry and
// delete_page_entry; a third PageTable value would need a branch in each of the three.
Result<std::optional<std::string>> read_entry(ManifestDb& db, PageTable table,
                                              std::string_view key) {
    return table == PageTable::AppSettings ? read_app_setting(db, key)
                                           : read_catalog_cache(db, key);
}

Result<void> write_entry(ManifestDb& db, PageTable table, std::string_view key,
                         std::string_view value) {
    return table == PageTable::AppSettings ? write_app_setting(db, key, value)
                                           : write_catalog_cache(db, key, value);
}

CommandResult null_or_error(const Result<void>& done) {
    if (!done) return Err(internal_error(done.error()));
    return Reply(nullptr);
}

}  // namespace

// Null stands for two cases that the page cannot tell apart: no entry, and bytes that could not be
// sent as JSON text. A failed read is an error instead.
CommandResult get_page_entry(LessonState& state, PageTable table, const std::string& key) {
    auto value = read_entry(*state.db, table, key);
    if (!value) return Err(internal_error(value.error()));
    // Bytes that are not UTF-8 (another program wrote them) read as nothing stored.
    if (!*value || !is_valid_utf8(**value)) return Reply(nullptr);
    return Reply(std::move(**value));
}

CommandResult set_page_entry(LessonState& state, PageTable table, const std::string& key,
                             const std::string& value) {
    return null_or_error(write_entry(*state.db, table, key, value));
}

CommandResult delete_page_entry(LessonState& state, PageTable table, const std::string& key) {
    return null_or_error(table == PageTable::AppSettings ? remove_app_setting(*state.db, key)
                                                         : remove_catalog_cache(*state.db, key));
}

CommandResult migrate_page_entries(LessonState& state, PageTable table,
                                   const std::vector<CatalogCacheEntryInput>& entries) {
    std::uint32_t stored = 0;
    for (const auto& entry : entries) {
        // Trimming serves the blank test alone; the key is stored as given, with any spaces around
        // it.
        if (trim_unicode_whitespace(entry.key).empty()) continue;
        // Looked up afresh for each entry, so a key repeated in the list keeps its first value.
        // With nothing stored yet, the keys blank, a and a again give a count of 1.
        auto existing = read_entry(*state.db, table, entry.key);
        if (!existing) return Err(internal_error(existing.error()));
        if (existing->has_value()) continue;  // what is stored wins, whatever its bytes
        auto written = write_entry(*state.db, table, entry.key, entry.value);
        if (!written) return Err(internal_error(written.error()));
        ++stored;
    }
    return Reply(stored);
}

// Here a failed compaction reaches the page; clear_all_offline_data drops the same result, because
// by then the data is already gone.
CommandResult compact_app_storage(LessonState& state) {
    return null_or_error(compact_manifest_db(*state.db));
}

CommandResult clear_all_offline_data(LessonState& state) {
    // A download still writing would recreate what we remove, and one waiting for its turn
    // would start under the clear: both are stopped first, and none begins until we are done.
    const lesson::OfflineClear clearing(state, kDownloadStopWait);

    const fs::path lessons = state.storage_root / lesson::kLessonsFolderName;
    std::error_code ec;
    if (fs::exists(fs::status(lessons, ec))) {
        fs::remove_all(lessons, ec);
        if (ec) return Err(internal_error(ec.message()));
    }
    // Runs also when the folder was missing, so a successful clear leaves a lessons folder in
    // place.
    fs::create_directories(lessons, ec);
    if (ec) return Err(internal_error(ec.message()));
    // Files go before their manifests: if the removal fails, the function has already returned and
    // the manifests are still there. Nothing is rolled back, but a repeated call starts again from
    // the folder.
    if (auto deleted = delete_all_manifests(*state.db); !deleted) {
        return Err(internal_error(deleted.error()));
    }
    lesson::clear_payload_cache(state);
    if (auto cleared = lesson::clear_asset_registry(state.asset_registry); !cleared) {
        return Err(internal_error(cleared.error()));
    }
    (void)compact_manifest_db(*state.db);
    return Reply(nullptr);
}

CommandResult finalize_webview_storage_cleanup(LessonState& state) {
    lesson::remove_webview_site_data(state.app_dir);
    lesson::remove_webview_caches(state.app_dir);
    return Reply(nullptr);
}

CommandResult get_lesson_storage_dir(LessonState& state) {
    // A Linux path is plain bytes and a JSON string has to be UTF-8, hence the lossy decode. For a
    // path with other bytes the reply is a readable form that may not open the folder.
    return Reply(decode_utf8_lossy(state.storage_root.string()));
}

namespace {

// The table is a template argument and not a capture, so each instantiation is a plain function
// that can be named directly in .run.
template <PageTable table>
CommandResult get_entry(const CommandContext& context, const Args& args) {
    return get_page_entry(*context.state, table, text_arg(args, 0));
}
template <PageTable table>
CommandResult set_entry(const CommandContext& context, const Args& args) {
    return set_page_entry(*context.state, table, text_arg(args, 0), text_arg(args, 1));
}
template <PageTable table>
CommandResult delete_entry(const CommandContext& context, const Args& args) {
    return delete_page_entry(*context.state, table, text_arg(args, 0));
}
template <PageTable table>
CommandResult migrate_entries(const CommandContext& context, const Args& args) {
    // std::get throws if the argument holds another type, so this body fits only commands declared
    // with ArgKind::Entries.
    return migrate_page_entries(*context.state, table,
                                std::get<std::vector<CatalogCacheEntryInput>>(args[0]));
}

}  // namespace

void register_storage_commands(CommandTable& table) {
    using enum PageTable;
    // These specs are shared so that argument names stay alike across both tables. The sealed flag
    // is set on the four app-settings commands and on none of the others, so a new settings
    // command needs it too for the same treatment.
    const ArgSpec key{"key"}, value{"value"}, entries{"entries", ArgKind::Entries};
    table.add({.name = "get_app_setting",
               .takes_state = true,
               .sealed = true,
               .args = {key},
               .run = get_entry<AppSettings>});
    table.add({.name = "set_app_setting",
               .takes_state = true,
               .sealed = true,
               .args = {key, value},
               .run = set_entry<AppSettings>});
    table.add({.name = "delete_app_setting",
               .takes_state = true,
               .sealed = true,
               .args = {key},
               .run = delete_entry<AppSettings>});
    table.add({.name = "migrate_app_settings",
               .takes_state = true,
               .sealed = true,
               .args = {entries},
               .run = migrate_entries<AppSettings>});
    table.add({.name = "get_catalog_cache",
               .takes_state = true,
               .args = {key},
               .run = get_entry<CatalogCache>});
    table.add({.name = "set_catalog_cache",
               .takes_state = true,
               .args = {key, value},
               .run = set_entry<CatalogCache>});
    table.add({.name = "delete_catalog_cache",
               .takes_state = true,
               .args = {key},
               .run = delete_entry<CatalogCache>});
    table.add({.name = "migrate_catalog_cache",
               .takes_state = true,
               .args = {entries},
               .run = migrate_entries<CatalogCache>});
    table.add({.name = "compact_app_storage",
               .takes_state = true,
               .run = [](const CommandContext& c, const Args&) {
                   return compact_app_storage(*c.state);
               }});
    table.add({.name = "clear_all_offline_data",
               .takes_state = true,
               .run = [](const CommandContext& c, const Args&) {
                   return clear_all_offline_data(*c.state);
               }});
    table.add({.name = "finalize_webview_storage_cleanup",
               .takes_state = true,
               .run = [](const CommandContext& c, const Args&) {
                   return finalize_webview_storage_cleanup(*c.state);
               }});
    table.add({.name = "get_lesson_storage_dir",
               .takes_state = true,
               .run = [](const CommandContext& c, const Args&) {
                   return get_lesson_storage_dir(*c.state);
               }});
}

}  // namespace veyo::app
