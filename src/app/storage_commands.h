#pragma once

// The settings, catalogue-cache and storage commands. Each replies its JSON value, or
// refuses with a CommandError text (code internal_error). Keys and values are the page's
// own: passed on unchanged and never logged.

#include <string>
#include <vector>

#include "app/command_table.h"

namespace veyo::lesson {
struct LessonState;
}

namespace veyo::app {

enum class PageTable { AppSettings, CatalogCache };

CommandResult get_page_entry(lesson::LessonState& state, PageTable table, const std::string& key);
CommandResult set_page_entry(lesson::LessonState& state, PageTable table, const std::string& key,
                             const std::string& value);
CommandResult delete_page_entry(lesson::LessonState& state, PageTable table,
                                const std::string& key);
// Stores each entry whose trimmed key is not blank and whose key holds nothing yet;
// replies how many were stored. Entries written before a failure stay written.
CommandResult migrate_page_entries(lesson::LessonState& state, PageTable table,
                                   const std::vector<CatalogCacheEntryInput>& entries);

CommandResult compact_app_storage(lesson::LessonState& state);
CommandResult clear_all_offline_data(lesson::LessonState& state);
CommandResult finalize_webview_storage_cleanup(lesson::LessonState& state);
CommandResult get_lesson_storage_dir(lesson::LessonState& state);

// The settings, catalogue-cache and storage commands of the page.
void register_storage_commands(CommandTable& table);

}  // namespace veyo::app
