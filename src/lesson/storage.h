#pragma once

// The lesson storage directory under the user's Documents folder, the path functions
// every module uses to find a lesson's files, the move of lessons left in the
// application data folder by older versions, and the removal of the web view's data.
//
// Layout under the storage root:
//   README.txt
//   lessons/<lessonId>/bin/<assetId>.bin   (".bin.tmp" while downloading)

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace veyo::lesson {

inline constexpr std::string_view kStorageFolderName = "VEYO Lesson";
inline constexpr std::string_view kLessonsFolderName = "lessons";
inline constexpr std::string_view kReadmeFileName = "README.txt";

// The README's exact bytes: UTF-8, no BOM, CR LF after every line.
extern const std::string_view kReadmeText;

// An id is used as exactly one path component. Empty, ".", "..", or holding '/', '\\',
// ':' or NUL is refused. Pure: touches no file.
bool is_single_path_component(std::string_view id);

// storage_root/lessons/<lessonId>; no file-system access.
Result<std::filesystem::path> build_lesson_dir(const std::filesystem::path& storage_root,
                                               std::string_view lesson_id);
// storage_root/lessons/<lessonId>/bin; no file-system access.
Result<std::filesystem::path> build_lesson_bin_dir(const std::filesystem::path& storage_root,
                                                   std::string_view lesson_id);
// storage_root/lessons/<lessonId>/bin/<assetId>.bin; no file-system access.
Result<std::filesystem::path> build_asset_file_path(const std::filesystem::path& storage_root,
                                                    std::string_view lesson_id,
                                                    std::string_view asset_id);
// True when anything (a folder too) is at the asset's path; false for a refused id,
// which is never looked up.
bool has_asset_file(const std::filesystem::path& storage_root, std::string_view lesson_id,
                    std::string_view asset_id);

// Makes documents_dir/"VEYO Lesson"/lessons and writes README.txt when it is missing.
// `documents_dir` is the resolver's answer; its error becomes "Document dir error: {}".
Result<std::filesystem::path> prepare_lesson_storage(
    const Result<std::filesystem::path>& documents_dir);

// Renames one file-system entry; a test can make it fail to exercise the copy road.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;

// Moves app_dir/lessons entries into storage_root/lessons: an entry whose name is already
// taken there stays behind; a rename that fails becomes a copy and a removal. The legacy
// folder goes once it is empty. Entries moved before an error stay moved.
Result<void> migrate_legacy_lessons(const std::filesystem::path& app_dir,
                                    const std::filesystem::path& storage_root,
                                    const RenameFn& rename = {});

// Copies a folder's tree; links are copied as the files they point to. What was copied
// before an error stays.
Result<void> copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// The web view's caches (WebKitCache, CacheStorage, storage, mediakeys folders and the
// hsts-storage.sqlite file) in dir and dir/main/profile. Ignores every error.
void remove_webview_caches(const std::filesystem::path& dir);
// The same in two steps, so that a web view may start between them: the caches are moved
// out of its way into the folder "webview-trash" of dir, one rename each (what cannot be
// moved is deleted in place), and later deleted with that folder.
void set_webview_caches_aside(const std::filesystem::path& dir);
void remove_webview_trash(const std::filesystem::path& dir);
// The web view's site data (localstorage folder, cookies file) in the same two places.
void remove_webview_site_data(const std::filesystem::path& dir);

}  // namespace veyo::lesson
