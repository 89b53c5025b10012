/*
 * Checks the disk side of lessons: turning ids into paths, preparing the storage folder, moving an
 * older lesson folder into it, and deleting webview data. Cases that need files build a small tree
 * in their own TempDir, call one function and then read the tree back, so the files left behind
 * are judged as well as the returned result. The migration cases share a fixture with the old and
 * new locations, and two of them pass in their own rename function to force the copy path.
 */
#include "lesson/storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/temp_dir.h"

namespace fs = std::filesystem;
using veyo::testing::read_file;
using veyo::testing::TempDir;
using veyo::testing::write_file;
using namespace veyo::lesson;

namespace {

// Ids that are not one plain path component: empty, the dot names, both kinds of slash, a colon
// and an embedded NUL. The length 3 is needed for the NUL case, because a string built from the
// bare literal would end at the NUL and test "a" instead.
const std::vector<std::string> kRefusedIds = {
    "", ".", "..", "a/b", "/abs", "a\\b", "C:", "a:b", std::string("a\0b", 3), "../x"};

// Nothing exists under this root, so has_asset_file would be false here for a good id too. The
// later case with a real file outside "lessons" is the one that separates refusal from absence.
TEST(LessonPaths, RefusedIdsFailForLessonAndAssetWithoutTouchingFiles) {
    const fs::path root = "/nonexistent-root";
    for (const auto& id : kRefusedIds) {
        // PrintToString escapes the NUL and quotes the empty id, so a failure message shows which
        // entry was being tried.
        SCOPED_TRACE(testing::PrintToString(id));
        EXPECT_FALSE(is_single_path_component(id));
        EXPECT_FALSE(build_lesson_bin_dir(root, id));
        EXPECT_FALSE(build_asset_file_path(root, id, "a_media_1"));
        EXPECT_FALSE(build_asset_file_path(root, "L1", id));
        EXPECT_FALSE(has_asset_file(root, id, "a_media_1"));
        EXPECT_FALSE(has_asset_file(root, "L1", id));
    }
    // The id has to appear in the message, since the caller sees only the error text.
    auto error = build_asset_file_path(root, "L1", "x/y");
    EXPECT_NE(error.error().find("x/y"), std::string::npos) << "the error names the id";
}

// These ids look odd but are single components: three dots is an ordinary name, unlike "." and
// "..", and outer spaces must survive untrimmed. The id goes into the path unchanged, and only the
// asset path gains the ".bin" ending.
TEST(LessonPaths, AcceptedIdsMapToTheLayout) {
    const fs::path root = "/r";
    for (std::string id : {"L1", "...", " spaced ", "bài-học_1", ".hidden"}) {
        EXPECT_TRUE(is_single_path_component(id)) << id;
        EXPECT_EQ(*build_lesson_bin_dir(root, id), root / "lessons" / id / "bin");
        EXPECT_EQ(*build_asset_file_path(root, id, "it_media_3"),
                  root / "lessons" / id / "bin" / "it_media_3.bin");
    }
}

TEST(LessonPaths, HasAssetFileCountsAnythingAtThePathButNeverEscapesTheTree) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    write_file(root / "lessons/L1/bin/a_media_0.bin", "");
    // Existence is all that counts: the file above is empty and this entry is a folder, yet both
    // are reported as present.
    fs::create_directories(root / "lessons/L1/bin/a_bundle_0.bin");
    EXPECT_TRUE(has_asset_file(root, "L1", "a_media_0"));
    EXPECT_TRUE(has_asset_file(root, "L1", "a_bundle_0")) << "a folder counts";
    EXPECT_FALSE(has_asset_file(root, "L1", "a_media_1"));
    EXPECT_FALSE(has_asset_file(root, "L2", "a_media_0"));

    // "lessons/../bin/x.bin" exists, so a traversal that reached the disk would say true.
    write_file(root / "bin/x.bin", "bytes");
    EXPECT_FALSE(has_asset_file(root, "..", "x"));
}

// Runs the same setup three times over one folder: README missing, README edited, README deleted.
// Only the missing states may lead to a write.
TEST(LessonStorage, FirstStartWritesTheReadmeOnlyWhenMissing) {
    TempDir dir;
    // "Documents" does not exist yet, so the call has to create the parent folders as well.
    auto root = prepare_lesson_storage(dir.path() / "Documents");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(*root, dir.path() / "Documents" / "VEYO Lesson");
    EXPECT_TRUE(fs::is_directory(*root / "lessons"));
    const std::string readme = read_file(*root / "README.txt");
    // The expected text is spelled as UTF-8 bytes, so the check does not depend on how the source
    // is encoded. A hex escape swallows every hex digit after it, which is why literals are split
    // before letters such as "c" and "a": "\xa5" followed directly by "c" would be read as one
    // larger escape.
    EXPECT_EQ(readme,
              "Th\xc6\xb0 m\xe1\xbb\xa5"
              "c l\xc6\xb0u tr\xe1\xbb\xaf b\xc3\xa0i h\xe1\xbb\x8d"
              "c VEYO "
              "\xc4\x91\xc3\xa3 t\xe1\xba\xa3i v\xe1\xbb\x81 t\xe1\xbb\xab \xe1\xbb\xa9ng "
              "d\xe1\xbb\xa5ng "
              "Orvane VEYO.\r\n\r\nC\xe1\xba\xa5u tr\xc3\xba"
              "c:\r\n"
              "lessons/{m\xc3\xa3_b\xc3\xa0i_h\xe1\xbb\x8d"
              "c}/bin/ \xe2\x80\x94 file n\xe1\xbb\x99i "
              "dung b\xc3\xa0i h\xe1\xbb\x8d"
              "c (.bin)\r\n\r\n"
              "B\xe1\xba\xa1n c\xc3\xb3 th\xe1\xbb\x83 xem, sao ch\xc3\xa9p, x\xc3\xb3"
              "a th\xc6\xb0 "
              "m\xe1\xbb\xa5"
              "c ho\xe1\xba\xb7"
              "c b\xc3\xa0i h\xe1\xbb\x8d"
              "c t\xe1\xba\xa1i "
              "\xc4\x91\xc3\xa2y. S\xe1\xbb\xad"
              "a ho\xe1\xba\xb7"
              "c x\xc3\xb3"
              "a file c\xc3\xb3 "
              "th\xe1\xbb\x83 khi\xe1\xba\xbfn b\xc3\xa0i h\xe1\xbb\x8d"
              "c kh\xc3\xb4ng m\xe1\xbb\x9f "
              "\xc4\x91\xc6\xb0\xe1\xbb\xa3"
              "c offline \xe2\x80\x94 t\xe1\xba\xa3i l\xe1\xba\xa1i "
              "b\xc3\xa0i h\xe1\xbb\x8d"
              "c trong \xe1\xbb\xa9ng d\xe1\xbb\xa5ng \xc4\x91\xe1\xbb\x83 "
              "kh\xc3\xb4i ph\xe1\xbb\xa5"
              "c.\r\n");
    EXPECT_NE(readme.substr(0, 3), "\xef\xbb\xbf");

    write_file(*root / "README.txt", "edited by the user");
    ASSERT_TRUE(prepare_lesson_storage(dir.path() / "Documents"));
    EXPECT_EQ(read_file(*root / "README.txt"), "edited by the user");

    fs::remove(*root / "README.txt");
    ASSERT_TRUE(prepare_lesson_storage(dir.path() / "Documents"));
    // The first run was compared with the bytes spelled out above, so this comparison also ties
    // kReadmeText to those same bytes.
    EXPECT_EQ(read_file(*root / "README.txt"), kReadmeText);
}

// The function takes a Result, so a folder lookup that has already failed can be passed straight
// in and comes back with this step's prefix.
TEST(LessonStorage, FailuresNameTheirStep) {
    auto unresolved = prepare_lesson_storage(veyo::Err("HOME is not set"));
    EXPECT_EQ(unresolved.error(), "Document dir error: HOME is not set");

    TempDir dir;
    // A regular file at this path makes it impossible to create folders below it.
    write_file(dir.path() / "Documents", "a file where the folder should be");
    auto blocked = prepare_lesson_storage(dir.path() / "Documents");
    ASSERT_FALSE(blocked);
    // Finding the prefix at position 0 means "starts with". The rest is left open because the
    // system's wording varies.
    EXPECT_EQ(blocked.error().rfind("Failed to create lesson storage: ", 0), 0u) << blocked.error();
}

// Members are initialised in declaration order and each path is built from an earlier member, so
// the order must stay. These are only paths; each test creates the folders it needs.
struct MigrationFixture : ::testing::Test {
    TempDir dir;
    fs::path app_dir = dir.path() / "app";
    fs::path root = dir.path() / "Documents" / "VEYO Lesson";
    fs::path legacy = app_dir / "lessons";
    fs::path lessons = root / "lessons";
};

// The choice is made per top-level entry: "A" and "note.txt" have no counterpart and move, while
// "B" exists on both sides and is skipped whole.
TEST_F(MigrationFixture, MovesEntriesButLeavesThoseAlreadyPresent) {
    write_file(legacy / "A/bin/x.bin", "old A");
    write_file(legacy / "B/bin/y.bin", "old B");
    write_file(legacy / "note.txt", "loose file");
    write_file(lessons / "B/bin/y.bin", "new B");

    ASSERT_TRUE(migrate_legacy_lessons(app_dir, root));
    EXPECT_EQ(read_file(lessons / "A/bin/x.bin"), "old A");
    EXPECT_EQ(read_file(lessons / "note.txt"), "loose file");
    EXPECT_EQ(read_file(lessons / "B/bin/y.bin"), "new B") << "stored lesson wins";
    EXPECT_EQ(read_file(legacy / "B/bin/y.bin"), "old B") << "skipped entry stays behind";
    EXPECT_FALSE(fs::exists(legacy / "A"));
    EXPECT_TRUE(fs::is_directory(legacy)) << "a legacy folder with leftovers stays";
}

// Three legacy states in a row, each starting from what the previous call left: absent, empty
// folder, plain file.
TEST_F(MigrationFixture, EmptyOrAbsentLegacyFolder) {
    ASSERT_TRUE(migrate_legacy_lessons(app_dir, root)) << "no legacy folder";
    EXPECT_FALSE(fs::exists(lessons)) << "nothing to do, nothing made";

    fs::create_directories(legacy);
    ASSERT_TRUE(migrate_legacy_lessons(app_dir, root));
    // An empty legacy folder is cleared away and the new folder is made, unlike the absent case
    // above, which creates nothing.
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::is_directory(lessons));

    // The path is free for a file because the previous call removed the folder. Such a file is not
    // an error and is left in place.
    write_file(legacy, "a file, not a folder");
    ASSERT_TRUE(migrate_legacy_lessons(app_dir, root));
    EXPECT_TRUE(fs::is_regular_file(legacy));
}

TEST_F(MigrationFixture, FailedRenameCopiesAndRemovesTheSource) {
    write_file(legacy / "A/bin/x.bin", "A bytes");
    write_file(legacy / "A/bin/deep/y.bin", "deeper");
    write_file(legacy / "f.bin", "file");
    // Reports the error of a move between file systems and never moves anything, so whatever turns
    // up at the destination was copied.
    auto cross_device = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::cross_device_link);
    };
    ASSERT_TRUE(migrate_legacy_lessons(app_dir, root, cross_device));
    EXPECT_EQ(read_file(lessons / "A/bin/x.bin"), "A bytes");
    EXPECT_EQ(read_file(lessons / "A/bin/deep/y.bin"), "deeper");
    EXPECT_EQ(read_file(lessons / "f.bin"), "file");
    // Both the copied sources and the emptied legacy folder must be gone.
    EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(MigrationFixture, CopyFailureStopsButKeepsWhatMoved) {
    write_file(legacy / "good/bin/x.bin", "good");
    fs::create_directories(legacy / "bad/bin");
    // The link's target does not exist, which is what makes copying "bad" fail.
    fs::create_symlink(dir.path() / "missing-target", legacy / "bad/bin/broken.bin");
    // Rename works for "good" only, so "bad" goes down the copy road and fails there.
    auto rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        if (from.filename() == "bad") return std::make_error_code(std::errc::cross_device_link);
        fs::rename(from, to, ec);
        return ec;
    };
    auto result = migrate_legacy_lessons(app_dir, root, rename);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    // Folder iteration order is unspecified, so "good" may be handled before or after the failure.
    // Either place is accepted, as long as the file is not lost.
    EXPECT_TRUE(fs::exists(lessons / "good/bin/x.bin") || fs::exists(legacy / "good/bin/x.bin"));
    // is_symlink looks at the link itself; exists would follow it to the missing target and say
    // false.
    EXPECT_TRUE(fs::is_symlink(legacy / "bad/bin/broken.bin")) << "the failed source is kept";
    if (fs::exists(lessons / "good")) {
        EXPECT_FALSE(fs::exists(legacy / "good"));
    }
}

// Two calls clear two sets of names: the first takes caches, the second "localstorage" and
// "cookies". Both sets are laid out at the base and in a nested profile folder, and the database
// beside them must outlive both calls.
TEST(WebviewData, RemovesOnlyItsOwnNamesInBothPlaces) {
    TempDir dir;
    const fs::path base = dir.path();
    for (const fs::path& place : {base, base / "main/profile"}) {
        for (const char* folder :
             {"WebKitCache", "CacheStorage", "storage", "mediakeys", "localstorage"}) {
            write_file(place / folder / "data", "x");
        }
        write_file(place / "hsts-storage.sqlite", "x");
        write_file(place / "cookies", "x");
        write_file(place / "manifests.db", "keep");
    }
    remove_webview_caches(base);
    for (const fs::path& place : {base, base / "main/profile"}) {
        for (const char* gone :
             {"WebKitCache", "CacheStorage", "storage", "mediakeys", "hsts-storage.sqlite"}) {
            EXPECT_FALSE(fs::exists(place / gone)) << place / gone;
        }
        EXPECT_TRUE(fs::exists(place / "localstorage/data"));
        EXPECT_TRUE(fs::exists(place / "cookies"));
    }
    remove_webview_site_data(base);
    for (const fs::path& place : {base, base / "main/profile"}) {
        EXPECT_FALSE(fs::exists(place / "localstorage"));
        EXPECT_FALSE(fs::exists(place / "cookies"));
        EXPECT_EQ(read_file(place / "manifests.db"), "keep");
    }
}

// Each name is created as the opposite kind, a file for a folder or a folder for a file, so a
// match on name alone would delete it.
TEST(WebviewData, WrongKindsAndMissingFoldersAreLeftAlone) {
    TempDir dir;
    write_file(dir / "storage", "a file named like a cache folder");
    write_file(dir / "hsts-storage.sqlite/inner", "a folder named like a file");
    fs::create_directories(dir / "cookies");
    write_file(dir / "localstorage", "file");
    remove_webview_caches(dir.path());
    remove_webview_site_data(dir.path());
    EXPECT_TRUE(fs::is_regular_file(dir / "storage"));
    EXPECT_TRUE(fs::is_directory(dir / "hsts-storage.sqlite"));
    EXPECT_TRUE(fs::is_directory(dir / "cookies"));
    EXPECT_TRUE(fs::is_regular_file(dir / "localstorage"));

    // There is no result to check here; returning without an exception is the expectation.
    remove_webview_caches(dir / "does-not-exist");
    remove_webview_site_data(dir / "does-not-exist");
}

}  // namespace
