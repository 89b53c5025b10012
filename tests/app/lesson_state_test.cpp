/*
 * Runs the lesson state and its commands against real temporary folders and a real SQLite store,
 * and checks what stays on disk afterwards. Each test stores a manifest, writes some or none of
 * its asset files, then calls a command or library function and compares the reply with the
 * remaining row and folder. A status check is not a plain read: it purges a lesson whose files are
 * incomplete, unless a download lease holds that lesson. The download tests use threads to prove
 * how a lease is cancelled, waited for and handed on. The last test covers the payload cache,
 * including a lock poisoned by an exception.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_folders.h"
#include "harness.h"
#include "lesson/manifest.h"
#include "lesson/stored_manifest.h"
#include "veyo/build_config.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using veyo::testing::AppFixture;
using veyo::testing::command_error;
using veyo::testing::read_file;
using veyo::testing::TempDir;
using veyo::testing::write_file;
namespace lesson = veyo::lesson;

// A lesson with `media` media files on item "it" and, under a child "ch", `bundle` files.
lesson::ManifestPayload make_lesson(const std::string& id, int media, int bundle = 0) {
    // Starts as an explicit array, because a default json value is null and a lesson with no media
    // would then carry null instead of an empty list.
    json items = json::array();
    json media_list = json::array();
    for (int i = 0; i < media; ++i) {
        // The index ends up in the asset id: entry 1 on item "it" becomes "it_media_1", stored as
        // it_media_1.bin.
        media_list.push_back({{"index", i},
                              {"download_url", "http://x/" + std::to_string(i)},
                              {"ciphertext_sha256", "00"},
                              {"content_type", "video/mp4"},
                              {"size_bytes", 10}});
    }
    json files = json::array();
    for (int i = 0; i < bundle; ++i) {
        // Bundle file 0 under child "ch" gets the asset id "ch_bundle_0". Only that first file is
        // marked as the entry, while entry_point itself stays null.
        files.push_back({{"path", "p" + std::to_string(i) + ".html"},
                         {"download_url", "http://x/b"},
                         {"ciphertext_sha256", "00"},
                         {"content_type", "text/html"},
                         {"size_bytes", 1},
                         {"is_entry", i == 0}});
    }
    // The child is added even when bundle is 0. Its file list is then empty and adds nothing to
    // the asset total, so make_lesson("none", 0) counts 0 assets.
    json child = {{"id", "ch"},
                  {"assets", {{"bundle", {{"entry_point", nullptr}, {"files", files}}}}}};
    items.push_back(
        {{"id", "it"}, {"assets", {{"media", media_list}}}, {"items", json::array({child})}});
    json payload = {{"lesson_id", id},
                    {"lesson_title", "Bài " + id},
                    {"expires_at", "2030-01-01T00:00:00Z"},
                    {"lesson_items", items}};
    // Goes through text and the library's own reader, so the tests work on a payload parsed from
    // JSON rather than one filled in by hand.
    auto read = lesson::read_manifest_payload(payload.dump());
    EXPECT_TRUE(read) << read.error();
    return *read;
}

struct LessonFixture : AppFixture {
    void store(const lesson::ManifestPayload& payload) {
        // An ASSERT in a helper leaves only the helper. The calling test carries on after a failed
        // store.
        ASSERT_TRUE(veyo::lesson::save_manifest(*state().db, payload));
    }
    // Writes the asset files of the lesson; `count` of them (all when negative).
    void write_assets(const lesson::ManifestPayload& payload, int count = -1) {
        // The ids come from the same library call for every lesson, and media come before bundle
        // files. With 3 media and 2 bundle files, a count of 4 writes the three media and
        // ch_bundle_0, leaving ch_bundle_1 missing.
        auto entries = lesson::collect_payload_assets(payload);
        for (int i = 0; i < static_cast<int>(entries.size()) && (count < 0 || i < count); ++i) {
            write_file(lessons_dir() / payload.lesson_id / "bin" / (entries[i].asset_id + ".bin"),
                       "bytes");
        }
    }
    // Asks the database directly, so looking does not set off the purge that a status call can
    // cause.
    bool stored(const std::string& id) { return *veyo::has_stored_manifest(*state().db, id); }
    // Sends the real command, so calling it can change the lesson: two calls in a row may give
    // different answers when the first one purges.
    std::string status(const std::string& id) {
        auto out = invoke("get_lesson_offline_status", {{"lessonId", id}});
        EXPECT_TRUE(out.resolved) << out.text();
        return out.value.dump();
    }
};

std::string status_json(const std::string& id, bool stored, bool ready, int done, int total) {
    // Built as the same Reply type the command answers with, so both sides are dumped by the same
    // rules and can be compared as text.
    veyo::app::Reply reply = {{"lessonId", id},
                              {"manifestStored", stored},
                              {"assetsReady", ready},
                              {"downloadedAssets", done},
                              {"totalAssets", total}};
    return reply.dump();
}

TEST_F(LessonFixture, FirstStartMakesTheFoldersAndAPrivateDataFolder) {
    EXPECT_TRUE(fs::is_directory(lessons_dir()));
    EXPECT_EQ(read_file(documents / "VEYO Lesson/README.txt"), lesson::kReadmeText);
    EXPECT_TRUE(fs::exists(app_dir / "manifests.db"));
    struct stat info {};
    ASSERT_EQ(stat(app_dir.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits. 0700 leaves
    // group and others without access.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(state().video_port.load(), 0);
    EXPECT_EQ(state().storage_root, documents / "VEYO Lesson");
}

TEST(LessonStateInit, FoldersFollowTheXdgEnvironment) {
    TempDir dir;
    // Stands in for the process environment, so the result does not depend on the machine running
    // the test. Every other variable reads as unset, which leaves Documents to be derived from
    // HOME.
    auto env = [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "HOME") return dir.path().string();
        if (std::string(name) == "XDG_DATA_HOME") return (dir / "data").string();
        return std::nullopt;
    };
    auto folders = veyo::app::resolve_state_folders(env);
    ASSERT_TRUE(folders.app_dir);
    EXPECT_EQ(folders.app_dir->parent_path(), dir / "data");
    EXPECT_EQ(folders.app_dir->filename(), veyo::build_config::kAppIdentifier);
    EXPECT_EQ(*folders.documents_dir, dir / "Documents");

    auto state = lesson::init_lesson_state(folders, veyo::platform::make_memory_protector());
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(fs::exists(*folders.app_dir / "manifests.db"));
    EXPECT_TRUE(fs::is_directory(dir / "Documents/VEYO Lesson/lessons"));
}

TEST(LessonStateInit, EachFailingStepNamesItself) {
    TempDir dir;
    auto protector = veyo::platform::make_memory_protector();
    // The folder that cannot be resolved is passed as an error value, and init_lesson_state puts
    // the name of the step in front of its text.
    auto no_data =
        lesson::init_lesson_state({veyo::Err("HOME is not set"), dir / "Docs"}, protector);
    EXPECT_EQ(no_data.error(), "App data dir error: HOME is not set");
    auto no_docs = lesson::init_lesson_state({dir / "app", veyo::Err("no folder")}, protector);
    EXPECT_EQ(no_docs.error(), "Document dir error: no folder");
    // Docs was a valid path in the first call and still was not made, so both folders are checked
    // before either is created.
    EXPECT_FALSE(fs::exists(dir / "Docs"));
    EXPECT_FALSE(fs::exists(dir / "app")) << "nothing is created before the failing step";

    // A migration that fails stops the start, and what it moved stays moved.
    write_file(dir / "app/lessons/bad/bin/a.bin", "x");
    // The link's target is never created, so nothing can be read through it.
    fs::create_symlink(dir / "nowhere", dir / "app/lessons/bad/bin/broken.bin");
    // Replaces the rename step with one that fails as it would between two file systems, so the
    // migration cannot get by with simply moving entries.
    auto cross_device = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::cross_device_link);
    };
    auto failed = lesson::init_lesson_state({dir / "app", dir / "Docs"}, protector, cross_device);
    EXPECT_FALSE(failed);
    // is_symlink looks at the link itself. fs::exists would follow it to the missing target and
    // report false even with the link still in place.
    EXPECT_TRUE(fs::is_symlink(dir / "app/lessons/bad/bin/broken.bin"));
    EXPECT_FALSE(fs::exists(dir / "app/manifests.db")) << "the store is opened only after";
}

TEST_F(LessonFixture, StartUpMigratesCleansAndPurgesIncompleteLessons) {
    // One lesson for each outcome: "done" has 2 of 2 files, "half" has 2 of 3, and "none" needs no
    // files at all.
    auto complete = make_lesson("done", 2);
    auto partial = make_lesson("half", 2, 1);
    auto empty = make_lesson("none", 0);
    store(complete);
    store(partial);
    store(empty);
    write_assets(complete);
    write_assets(partial, 2);  // the bundle file is missing
    // A lesson folder in the old place under the data folder. It has no stored manifest, so it
    // shows the migration apart from the purge.
    write_file(app_dir / "lessons/old/bin/x.bin", "legacy");
    write_file(app_dir / "WebKitCache/blob", "cache");
    write_file(app_dir / "localstorage/kept", "site data stays at start");

    // A restart, in the two halves a program start runs apart: after the first the web
    // view's old storage is out of its way; only the second opens the store, deletes that
    // storage for good and purges.
    auto prepared = lesson::prepare_lesson_state({app_dir, documents});
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_FALSE(fs::exists(app_dir / "WebKitCache"));
    EXPECT_TRUE(fs::exists(app_dir / "webview-trash"));
    EXPECT_EQ(read_file(lessons_dir() / "old/bin/x.bin"), "legacy");
    // Still there although incomplete, because judging it needs the manifests, and the store is
    // not open yet.
    EXPECT_TRUE(fs::exists(lessons_dir() / "half"));

    auto opened = lesson::open_lesson_state(*prepared, protector);
    ASSERT_TRUE(opened) << opened.error();
    // stored() reads through context.state, so the new state has to be put there first. Otherwise
    // the checks below would still go through the one SetUp built.
    context.state = *opened;
    EXPECT_FALSE(fs::exists(app_dir / "webview-trash"));
    EXPECT_TRUE(stored("done"));
    // A manifest without assets has nothing missing, so the purge leaves it alone.
    EXPECT_TRUE(stored("none"));
    EXPECT_FALSE(stored("half"));
    EXPECT_FALSE(fs::exists(lessons_dir() / "half"));
    EXPECT_TRUE(fs::exists(lessons_dir() / "done/bin/it_media_1.bin"));
    // The purge goes by stored manifests: a migrated folder without a row is not taken for an
    // incomplete lesson.
    EXPECT_EQ(read_file(lessons_dir() / "old/bin/x.bin"), "legacy");
    EXPECT_FALSE(fs::exists(app_dir / "lessons"));
    EXPECT_FALSE(fs::exists(app_dir / "WebKitCache"));
    EXPECT_TRUE(fs::exists(app_dir / "localstorage/kept"));
}

TEST_F(LessonFixture, OfflineStatusRepliesAndPurges) {
    // An id that was never stored is a normal answer with zeros, not a rejection.
    EXPECT_EQ(status("nothing"), status_json("nothing", false, false, 0, 0));

    auto empty = make_lesson("empty", 0);
    store(empty);
    EXPECT_EQ(status("empty"), status_json("empty", true, true, 0, 0))
        << "no files, no folder needed";

    auto full = make_lesson("full", 3, 2);
    store(full);
    write_assets(full);
    // 3 media and 2 bundle files make 5 of 5.
    EXPECT_EQ(status("full"), status_json("full", true, true, 5, 5));

    // A zero-byte file and a folder at an asset's path both count as present.
    auto odd = make_lesson("odd", 2);
    store(odd);
    // The manifest says 10 bytes for this file, yet an empty one counts, so the status looks at
    // presence and not at size.
    write_file(lessons_dir() / "odd/bin/it_media_0.bin", "");
    fs::create_directories(lessons_dir() / "odd/bin/it_media_1.bin");
    EXPECT_EQ(status("odd"), status_json("odd", true, true, 2, 2));

    auto part = make_lesson("part", 3, 2);
    store(part);
    write_assets(part, 4);
    // Loads the payload into memory, and the next call registers an asset, so the purge has
    // in-memory entries to drop besides the row and the folder.
    ASSERT_TRUE(lesson::get_manifest_payload(state(), "part"));
    ASSERT_TRUE(lesson::register_asset(
        state().asset_registry,
        {lessons_dir() / "part/bin/it_media_0.bin", "part", "it_media_0", "video/mp4", 5}));
    // The call that purges still gives the total it read from the manifest, 5, but reports 0
    // downloaded although 4 files were there. The call after it finds no manifest and answers 0 of
    // 0.
    EXPECT_EQ(status("part"), status_json("part", false, false, 0, 5));
    EXPECT_FALSE(stored("part"));
    EXPECT_FALSE(fs::exists(lessons_dir() / "part"));
    // The star unwraps the lookup's own result; the check is on whether an entry was found.
    EXPECT_FALSE(*lesson::find_registered_asset(state().asset_registry, "part", "it_media_0"));
    EXPECT_EQ(status("part"), status_json("part", false, false, 0, 0));
    EXPECT_TRUE(stored("full")) << "other lessons untouched";

    // The reply repeats the id as sent.
    EXPECT_EQ(status(" full "), status_json(" full ", false, false, 0, 0));
}

TEST_F(LessonFixture, UnreadableStoredManifestIsReportedAndKept) {
    store(make_lesson("bad", 1));
    write_file(lessons_dir() / "bad/bin/it_media_0.bin", "bytes");
    // A second connection changes the row behind the state's back, which save_manifest could not
    // do with a valid payload.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((app_dir / "manifests.db").c_str(), &db), SQLITE_OK);
    // Replaces the payload with two bytes that were not written by save_manifest. With no open
    // transaction the update commits at once, so the state's own connection sees it.
    ASSERT_EQ(sqlite3_exec(
                  db, "UPDATE lesson_manifests SET payload_enc = X'7B7D' WHERE lesson_id = 'bad'",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    for (const char* command : {"get_lesson_offline_status", "get_stored_lesson_manifest"}) {
        auto out = invoke(command, {{"lessonId", "bad"}});
        ASSERT_FALSE(out.resolved) << command;
        // The rejection text is itself a JSON object with a code and a message, so it is parsed
        // before its parts are compared.
        auto error = json::parse(out.text());
        EXPECT_EQ(error["code"], "internal_error");
        // rfind with position 0 tests only the start of the text. The part after the prefix
        // describes the read failure and is left open.
        EXPECT_EQ(error["message"].get<std::string>().rfind("Invalid stored manifest: ", 0), 0u)
            << error["message"];
    }
    EXPECT_TRUE(stored("bad")) << "nothing is purged on a read error";
    EXPECT_TRUE(fs::exists(lessons_dir() / "bad/bin/it_media_0.bin"));
}

TEST_F(LessonFixture, RefusedLessonIdIsPurgedWithoutAnyFileCall) {
    // A stored row under ".." would make "lessons/.." the storage root itself.
    auto payload = make_lesson("..", 1);
    store(payload);
    // Joined into a path, "lessons/../bin/it_media_0.bin" would reach exactly this file. It lets
    // the test notice if the id is ever used for a file lookup.
    write_file(documents / "VEYO Lesson/bin/it_media_0.bin", "decoy");
    // Counts 0 of 1 although the decoy exists, so the path was never probed. The manifest row is
    // dropped all the same.
    EXPECT_EQ(status(".."), status_json("..", false, false, 0, 1));
    EXPECT_FALSE(stored(".."));
    // Deleting "lessons/.." as a lesson folder would take the README, the decoy and every lesson
    // with it, so all three are checked.
    EXPECT_TRUE(fs::exists(documents / "VEYO Lesson/README.txt"));
    EXPECT_TRUE(fs::exists(documents / "VEYO Lesson/bin/it_media_0.bin"));
    EXPECT_TRUE(fs::is_directory(lessons_dir()));
}

TEST_F(LessonFixture, StoredManifestComesBackSnakeCaseOrIsRefused) {
    auto full = make_lesson("L1", 1, 1);
    store(full);
    write_assets(full);
    auto out = invoke("get_stored_lesson_manifest", {{"lessonId", "L1"}});
    ASSERT_TRUE(out.resolved) << out.text();
    // The manifest keeps its own snake_case names, unlike the status reply with its lessonId and
    // totalAssets.
    EXPECT_EQ(out.value.dump(), lesson::manifest_payload_to_json(full).dump());
    EXPECT_TRUE(out.value.contains("lesson_items"));

    const std::string not_stored = command_error("Manifest not stored — please download first");
    EXPECT_EQ(invoke("get_stored_lesson_manifest", {{"lessonId", "never"}}).text(), not_stored);

    // One missing file out of two is enough. The command runs the same completeness check as the
    // status, and refuses with the text used for a lesson that was never stored.
    fs::remove(lessons_dir() / "L1/bin/ch_bundle_0.bin");
    EXPECT_EQ(invoke("get_stored_lesson_manifest", {{"lessonId", "L1"}}).text(), not_stored);
    EXPECT_FALSE(stored("L1")) << "the check purged it";
    EXPECT_FALSE(fs::exists(lessons_dir() / "L1"));
}

TEST_F(LessonFixture, ARunningDownloadIsNeverPurged) {
    auto payload = make_lesson("dl", 3);
    store(payload);
    write_assets(payload, 1);
    {
        // The lease lives to the end of this block. While it is held, an incomplete lesson is only
        // reported, never purged.
        auto lease = lesson::begin_lesson_download(state(), "dl");
        ASSERT_TRUE(lease);
        EXPECT_TRUE(lesson::is_lesson_download_running(state(), "dl"));
        EXPECT_EQ(status("dl"), status_json("dl", true, false, 1, 3));
        write_assets(payload);
        EXPECT_EQ(status("dl"), status_json("dl", true, false, 3, 3)) << "not ready while it runs";
        // All 3 files exist here, but the manifest is refused until the download has let go.
        EXPECT_EQ(invoke("get_stored_lesson_manifest", {{"lessonId", "dl"}}).text(),
                  command_error("Manifest not stored — please download first"));
        // Leaves the lesson incomplete again, so the first check after the lease ends has a reason
        // to purge.
        fs::remove(lessons_dir() / "dl/bin/it_media_2.bin");
        EXPECT_EQ(status("dl"), status_json("dl", true, false, 2, 3));
        EXPECT_TRUE(fs::exists(lessons_dir() / "dl/bin/it_media_0.bin"));
    }
    EXPECT_EQ(status("dl"), status_json("dl", false, false, 0, 3)) << "purged once it let go";
    EXPECT_FALSE(stored("dl"));

    auto again = make_lesson("dl2", 2);
    store(again);
    {
        auto lease = lesson::begin_lesson_download(state(), "dl2");
        // Not even the lesson folder exists yet, which is the usual picture just after a manifest
        // is stored. Purging now would take the manifest from the download that needs it.
        EXPECT_EQ(status("dl2"), status_json("dl2", true, false, 0, 2));
        EXPECT_TRUE(stored("dl2"));
    }
    EXPECT_FALSE(lesson::is_lesson_download_running(state(), "dl2"));
    EXPECT_EQ(status("dl2"), status_json("dl2", false, false, 0, 2)) << "purged once it let go";
}

TEST_F(LessonFixture, DownloadGuardCancelsAndWaits) {
    auto first = lesson::begin_lesson_download(state(), "L");
    EXPECT_FALSE(first.cancelled());
    // Cancelling goes by lesson id, so another id leaves this lease untouched.
    lesson::cancel_lesson_download(state(), "other");
    EXPECT_FALSE(first.cancelled());
    lesson::cancel_lesson_download(state(), "L");
    EXPECT_TRUE(first.cancelled());
    ASSERT_NE(first.cancel_flag(), nullptr);
    EXPECT_TRUE(first.cancel_flag()->load());

    // A second download of the lesson waits for the first to let go.
    std::atomic<bool> second_started{false};
    // begin_lesson_download blocks while another lease holds the lesson, so it needs a thread of
    // its own. The flag is set only after it returns.
    std::thread second([&] {
        auto lease = lesson::begin_lesson_download(state(), "L");
        second_started = true;
        EXPECT_FALSE(lease.cancelled()) << "a fresh download starts uncancelled";
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(second_started.load());
    // Has to come before the join: the second thread cannot finish until this lease is gone.
    first.release();
    second.join();
    EXPECT_TRUE(second_started.load());
    EXPECT_FALSE(lesson::is_lesson_download_running(state(), "L"));

    // clear_all waits for cancelled downloads, but only so long.
    auto stuck = lesson::begin_lesson_download(state(), "stuck");
    // Nobody releases "stuck" within 30 ms, so the wait gives up and returns false. The lease is
    // cancelled all the same.
    EXPECT_FALSE(lesson::cancel_all_downloads(state(), 30ms));
    EXPECT_TRUE(stuck.cancelled());
    auto quick = lesson::begin_lesson_download(state(), "quick");
    std::thread letting_go([&] {
        // "quick" began after the first cancel, so it sees its flag only once the call below runs.
        // Releasing both leases then lets that call return true well before 5 s.
        while (!quick.cancelled())
            std::this_thread::sleep_for(1ms);
        quick.release();
        stuck.release();
    });
    EXPECT_TRUE(lesson::cancel_all_downloads(state(), 5s));
    letting_go.join();
}

TEST_F(LessonFixture, DownloadGuardHandsTheSlotToTheWaitingDownloadBeforeAnyCheck) {
    // A new manifest was stored for a lesson whose old download is letting go; none of the
    // new files exists yet, so a check holding the lesson would purge the manifest.
    store(make_lesson("L", 2));
    auto old = lesson::begin_lesson_download(state(), "L");
    lesson::cancel_lesson_download(state(), "L");

    // Keeps the new lease alive until the main thread has made its checks. Without it the lesson
    // could be free again by then.
    std::promise<void> done_checking;
    std::thread next([&] {
        auto lease = lesson::begin_lesson_download(state(), "L");
        EXPECT_FALSE(lease.cancelled());
        EXPECT_TRUE(stored("L")) << "the manifest it is to fetch is still there";
        done_checking.get_future().wait();
    });
    // The new download must already be queued when the old one lets go. Otherwise the check could
    // find the lesson free and purge it, as none of its 2 files exist.
    veyo::testing::wait_until_queued(state(), "L", 1);

    old.release();
    // Right after the old one let go, the lesson already belongs to the waiting download.
    auto status = lesson::check_lesson_offline_status(state(), "L");
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->manifest_stored);
    EXPECT_TRUE(status->download_running);
    EXPECT_EQ(status->total_assets, 2u);
    EXPECT_TRUE(stored("L"));
    // Must come before the join, since the other thread waits for it while holding the lease.
    done_checking.set_value();
    next.join();
}

TEST_F(LessonFixture, ClearAllOfflineDataEndsWaitingDownloadsToo) {
    auto running = lesson::begin_lesson_download(state(), "L");
    // Plays a download that stops when told to. The clear waits for running downloads, so someone
    // has to release this lease.
    std::thread letting_go([&] {
        while (!running.cancelled())
            std::this_thread::sleep_for(1ms);
        running.release();
    });
    std::atomic<bool> waiter_cancelled{false};
    std::thread waiting([&] {
        auto lease = lesson::begin_lesson_download(state(), "L");
        // For a waiter ended by the clear, begin_lesson_download still returns a lease, but one
        // that is already cancelled. Callers have to check it before doing any work.
        waiter_cancelled = lease.cancelled();
    });
    // The clear must find the waiter in the queue. A download that asks only after the clear would
    // start uncancelled, as the end of this test shows.
    veyo::testing::wait_until_queued(state(), "L", 1);

    EXPECT_TRUE(invoke("clear_all_offline_data").resolved);
    letting_go.join();
    waiting.join();
    EXPECT_TRUE(waiter_cancelled.load()) << "a waiting download never starts after a clear";
    EXPECT_FALSE(lesson::is_lesson_download_running(state(), "L"));

    // A download begun after the clear starts as usual.
    auto later = lesson::begin_lesson_download(state(), "L");
    EXPECT_FALSE(later.cancelled());
}

TEST_F(LessonFixture, ClearAllOfflineDataStopsRunningDownloads) {
    auto lease = lesson::begin_lesson_download(state(), "L");
    // The lease is watched and released on another thread than the one that began it, while the
    // main thread is inside the clear.
    std::thread download([&] {
        while (!lease.cancelled())
            std::this_thread::sleep_for(1ms);
        lease.release();
    });
    EXPECT_TRUE(invoke("clear_all_offline_data").resolved);
    download.join();
    EXPECT_FALSE(lesson::is_lesson_download_running(state(), "L"));
}

TEST_F(LessonFixture, PayloadCacheKeepsCallersCopiesAndToleratesPoison) {
    auto payload = make_lesson("c", 1);
    store(payload);
    write_assets(payload);
    auto first = lesson::get_manifest_payload(state(), "c");
    ASSERT_TRUE(first);
    auto second = lesson::get_manifest_payload(state(), "c");
    // Equal addresses mean both callers share one payload object, with no second load.
    EXPECT_EQ(first->get(), second->get()) << "served from memory";

    // Eviction drops the cache's hold only; the copy in first keeps the payload alive.
    lesson::evict_payload(state(), "c");
    EXPECT_EQ((*first)->lesson_id, "c") << "still readable after eviction";
    auto third = lesson::get_manifest_payload(state(), "c");
    // first still holds the old object, so its address cannot have been reused. A different
    // address therefore proves a new load.
    EXPECT_NE(first->get(), third->get()) << "loaded again";

    EXPECT_EQ(lesson::get_manifest_payload(state(), "missing").error(),
              "Manifest not stored — please download first");

    // An exception thrown inside with() marks the lock as poisoned and still reaches the caller,
    // so it is caught here.
    try {
        (void)state().payload_cache.entries.with([](auto&) { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lesson::get_manifest_payload(state(), "c").error(), "Payload cache lock poisoned");
    // Neither call may throw on a poisoned cache. They do not repair it either: the command below
    // is still refused, although the lesson is stored and complete.
    lesson::evict_payload(state(), "c");
    lesson::clear_payload_cache(state());
    EXPECT_EQ(invoke("get_stored_lesson_manifest", {{"lessonId", "c"}}).text(),
              command_error("Payload cache lock poisoned"));
}

}  // namespace
