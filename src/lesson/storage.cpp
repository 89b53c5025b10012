/*
 * Maps lesson and asset ids to paths under a storage root, and does the file work around that
 * layout: creating it, moving legacy lessons into it and clearing web view data. The path builders
 * are stacked, asset file on bin folder on lesson folder, so an id is checked before it becomes
 * part of a path. prepare_lesson_storage returns the root that the builders and
 * migrate_legacy_lessons expect. Nothing is remembered between calls; the disk is the only state.
 * Storage and migration report errors as Result, while the web view functions drop them and carry
 * on.
 */
#include "lesson/storage.h"

#include <fstream>
#include <string>

namespace veyo::lesson {

namespace fs = std::filesystem;

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be private to its source file.
const std::string_view kReadmeText =
    "Thư mục lưu trữ bài học VEYO đã tải về từ ứng dụng Orvane VEYO.\r\n"
    "\r\n"
    "Cấu trúc:\r\n"
    "lessons/{mã_bài_học}/bin/ — file nội dung bài học (.bin)\r\n"
    "\r\n"
    "Bạn có thể xem, sao chép, xóa thư mục hoặc bài học tại đây. Sửa hoặc xóa file có thể "
    "khiến bài học không mở được offline — tải lại bài học trong ứng dụng để khôi phục.\r\n";

bool is_single_path_component(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    // The length 4 is given because the set contains a NUL; built from the bare literal, the view
    // would end after ':'. "a/b" is refused, "a..b" passes.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

namespace {

Result<void> check_id(std::string_view id, std::string_view what) {
    if (is_single_path_component(id)) return Ok();
    return Err("Invalid " + std::string(what) +
               " (not a single path component): " + std::string(id));
}

// Metadata readable, following links, as the presence checks of this module mean it.
bool exists_following(const fs::path& path) {
    // The error_code overload does not throw, and a failed lookup counts as absent. So does a link
    // whose target is gone.
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// Looks at the entry itself, so a dangling link still counts as taken and migration does not
// rename over it.
bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::error_code plain_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

}  // namespace

Result<fs::path> build_lesson_dir(const fs::path& storage_root, std::string_view lesson_id) {
    VEYO_TRY(check_id(lesson_id, "lesson id"));
    return storage_root / kLessonsFolderName / fs::path(std::string(lesson_id));
}

Result<fs::path> build_lesson_bin_dir(const fs::path& storage_root, std::string_view lesson_id) {
    auto dir = build_lesson_dir(storage_root, lesson_id);
    if (!dir) return std::move(dir).take_error();
    return *dir / "bin";
}

// Ids "L1" and "7" give lessons/L1/bin/7.bin. The lesson id is checked first, so its error is the
// one returned when both are bad.
Result<fs::path> build_asset_file_path(const fs::path& storage_root, std::string_view lesson_id,
                                       std::string_view asset_id) {
    auto dir = build_lesson_bin_dir(storage_root, lesson_id);
    if (!dir) return std::move(dir).take_error();
    VEYO_TRY(check_id(asset_id, "asset id"));
    return *dir / fs::path(std::string(asset_id) + ".bin");
}

bool has_asset_file(const fs::path& storage_root, std::string_view lesson_id,
                    std::string_view asset_id) {
    auto path = build_asset_file_path(storage_root, lesson_id, asset_id);
    return path && exists_following(*path);
}

Result<fs::path> prepare_lesson_storage(const Result<fs::path>& documents_dir) {
    if (!documents_dir) return Err("Document dir error: " + documents_dir.error());
    fs::path root = *documents_dir / kStorageFolderName;
    std::error_code ec;
    // Creates the root on the way and reports no error for folders that already exist, so it can
    // run at each start.
    fs::create_directories(root / kLessonsFolderName, ec);
    if (ec) return Err("Failed to create lesson storage: " + ec.message());
    fs::path readme = root / kReadmeFileName;
    // An existing README is left alone, so a user's edits to it survive.
    if (!exists_following(readme)) {
        // Best effort: the next start tries again.
        std::ofstream out(readme, std::ios::binary | std::ios::trunc);
        out.write(kReadmeText.data(), static_cast<std::streamsize>(kReadmeText.size()));
    }
    return root;
}

Result<void> copy_dir_recursive(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Made before anything is listed, so an empty source folder is copied as well.
    fs::create_directories(to, ec);
    if (ec) return Err(ec.message());
    fs::directory_iterator it(from, ec);
    if (ec) return Err(ec.message());
    // When increment fails, the iterator becomes the end iterator and the loop just stops; the
    // test of ec after the loop tells that apart from a finished listing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        fs::path target = to / entry.path().filename();
        // Asks about the entry and not its target, so a link to a folder is never descended into
        // and a cycle of links cannot make this recurse forever.
        auto type = entry.symlink_status(ec).type();
        if (ec) return Err(ec.message());
        if (type == fs::file_type::directory) {
            VEYO_TRY(copy_dir_recursive(entry.path(), target));
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
            if (ec) return Err(ec.message());
        }
    }
    if (ec) return Err(ec.message());
    return Ok();
}

Result<void> migrate_legacy_lessons(const fs::path& app_dir, const fs::path& storage_root,
                                    const RenameFn& rename) {
    const fs::path legacy = app_dir / kLessonsFolderName;
    std::error_code ec;
    // No legacy folder is the normal case, not an error.
    if (!fs::is_directory(legacy, ec)) return Ok();
    const fs::path target_root = storage_root / kLessonsFolderName;
    fs::create_directories(target_root, ec);
    if (ec) return Err(ec.message());

    fs::directory_iterator it(legacy, ec);
    if (ec) return Err(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path source = it->path();
        const fs::path dest = target_root / source.filename();
        if (exists_here(dest)) continue;  // the newer copy wins; the old one stays put
        // Rename is the cheap road but cannot cross file systems; the copy below covers that and
        // other failures.
        std::error_code moved = rename ? rename(source, dest) : plain_rename(source, dest);
        if (!moved) continue;
        std::error_code type_ec;
        if (fs::is_directory(source, type_ec)) {
            // The source is removed only after the whole copy has succeeded, so an error here
            // leaves the old lesson in place.
            VEYO_TRY(copy_dir_recursive(source, dest));
            fs::remove_all(source, type_ec);
        } else {
            fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
            if (ec) return Err(ec.message());
            fs::remove(source, type_ec);
        }
    }
    if (ec) return Err(ec.message());

    std::error_code list_ec;
    // Entries skipped above keep the folder alive. The plain remove deletes no contents: it fails
    // on a folder that is not empty.
    if (fs::is_empty(legacy, list_ec) && !list_ec) fs::remove(legacy, list_ec);
    return Ok();
}

namespace {

// Shared by the function that fills the folder and the one that deletes it; both must use the same
// name.
constexpr const char* kWebviewTrash = "webview-trash";

// Follows a link for the type test, but remove_all then deletes the link itself and not the folder
// it points to.
void remove_dir_if_dir(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) fs::remove_all(path, ec);
}

void remove_file_if_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
}

template <class F>
void in_both_places(const fs::path& dir, F&& fn) {
    fn(dir);
    fn(dir / "main" / "profile");
}

// Calls fn with each of the web view's caches present in dir's two places.
template <class F>
void for_each_webview_cache(const fs::path& dir, F&& fn) {
    in_both_places(dir, [&](const fs::path& base) {
        std::error_code ec;
        for (const char* name : {"WebKitCache", "CacheStorage", "storage", "mediakeys"}) {
            // Each name is probed by its full path instead of listing base, so fn may move or
            // delete what it is given.
            if (fs::is_directory(base / name, ec)) fn(base / name);
        }
        if (fs::is_regular_file(base / "hsts-storage.sqlite", ec)) fn(base / "hsts-storage.sqlite");
    });
}

}  // namespace

void remove_webview_caches(const fs::path& dir) {
    for_each_webview_cache(dir, [](const fs::path& path) {
        std::error_code ec;
        fs::remove_all(path, ec);
    });
}

void set_webview_caches_aside(const fs::path& dir) {
    const fs::path trash = dir / kWebviewTrash;
    // Counts across both places, since the same cache name can occur in each: dir/storage may
    // become "0-storage" and the profile's "1-storage".
    int n = 0;
    for_each_webview_cache(dir, [&](const fs::path& path) {
        std::error_code ec;
        fs::create_directory(trash, ec);
        fs::path target;
        // Skips names left by an earlier run whose trash was not deleted: with "0-storage" there,
        // "1-storage" is tried next.
        do {
            target = trash / (std::to_string(n++) + "-" + path.filename().string());
        } while (fs::exists(fs::symlink_status(target, ec)));
        fs::rename(path, target, ec);
        // Also covers a trash folder that could not be created, as the rename then fails.
        if (ec) fs::remove_all(path, ec);
    });
}

void remove_webview_trash(const fs::path& dir) {
    std::error_code ec;
    // A missing trash folder is no error for remove_all.
    fs::remove_all(dir / kWebviewTrash, ec);
}

void remove_webview_site_data(const fs::path& dir) {
    in_both_places(dir, [](const fs::path& base) {
        remove_dir_if_dir(base / "localstorage");
        remove_file_if_file(base / "cookies");
    });
}

}  // namespace veyo::lesson
