// Status checks, manifest loads through the payload cache, manifest saves with eviction,
// settings writes and download leases, all at once. Under ThreadSanitizer
// (-DVEYO_TSAN=ON) a lock taken in the wrong order (DB lock, then payload cache) is
// reported as a lock-order inversion even when this run happens not to deadlock.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lesson/manifest.h"
#include "lesson/stored_manifest.h"

namespace {

namespace lesson = veyo::lesson;
using nlohmann::json;
using veyo::testing::AppFixture;
using veyo::testing::write_file;

using Concurrency = AppFixture;

lesson::ManifestPayload lesson_with_one_file(const std::string& id) {
    auto payload = lesson::read_manifest_payload(
        json(
            {{"lesson_id", id},
             {"expires_at", "E"},
             {"lesson_items", json::array({{{"id", "i"},
                                            {"assets",
                                             {{"media", json::array({{{"index", 0},
                                                                      {"download_url", "u"},
                                                                      {"ciphertext_sha256", "00"},
                                                                      {"content_type", "video/mp4"},
                                                                      {"size_bytes", 1}}})}}}}})}})
            .dump());
    EXPECT_TRUE(payload) << payload.error();
    return *payload;
}

TEST_F(Concurrency, StatusChecksAndManifestLoadsKeepTheLockOrder) {
    constexpr int kLessons = 4;
    constexpr int kRounds = 150;
    std::vector<std::string> ids;
    for (int i = 0; i < kLessons; ++i) {
        ids.push_back("L" + std::to_string(i));
        ASSERT_TRUE(veyo::lesson::save_manifest(*state().db, lesson_with_one_file(ids.back())));
        write_file(lessons_dir() / ids.back() / "bin/i_media_0.bin", "x");
    }

    std::atomic<int> unexpected{0};
    auto expect_ok = [&](bool ok) {
        if (!ok) ++unexpected;
    };
    std::vector<std::thread> threads;
    // Status checks: directly (as the start-up pass does) and as page calls (tasks).
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            auto status = lesson::check_lesson_offline_status(state(), ids[r % kLessons]);
            expect_ok(status && status->manifest_stored);
        }
    });
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            auto out = invoke("get_lesson_offline_status", {{"lessonId", ids[(r + 1) % kLessons]}});
            expect_ok(out.resolved && out.value["assetsReady"] == true);
        }
    });
    // Manifest loads through the cache (cache lock, then DB lock).
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                auto out =
                    invoke("get_stored_lesson_manifest", {{"lessonId", ids[(r + t) % kLessons]}});
                expect_ok(out.resolved);
                expect_ok(
                    static_cast<bool>(lesson::get_manifest_payload(state(), ids[r % kLessons])));
            }
        });
    }
    // A manifest stored again and evicted, as process_lesson_manifest does.
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            const auto& id = ids[(r + 2) % kLessons];
            expect_ok(static_cast<bool>(
                veyo::lesson::save_manifest(*state().db, lesson_with_one_file(id))));
            lesson::evict_payload(state(), id);
            if (r % 10 == 0) lesson::clear_payload_cache(state());
        }
    });
    // Settings traffic and short download leases on a lesson of its own.
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            auto out =
                invoke("set_app_setting", {{"key", "k" + std::to_string(r % 5)}, {"value", "v"}});
            expect_ok(out.resolved);
            auto lease = lesson::begin_lesson_download(state(), "side");
            expect_ok(lesson::is_lesson_download_running(state(), "side"));
        }
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unexpected.load(), 0);
    for (const auto& id : ids)
        EXPECT_TRUE(*veyo::has_stored_manifest(*state().db, id));
}

// While the store's lock is held (as by a compaction), status checks wait for it; the
// workers and the file pool that serve media must stay free meanwhile.
TEST_F(Concurrency, StatusChecksWaitingOnTheStoreLeaveTheMediaThreadsFree) {
    ASSERT_TRUE(veyo::lesson::save_manifest(*state().db, lesson_with_one_file("L")));
    write_file(lessons_dir() / "L/bin/i_media_0.bin", "x");

    std::promise<void> release_store;
    std::promise<void> store_held;
    std::thread compaction([&] {
        (void)state().db->conn.with([&](auto&) {
            store_held.set_value();
            release_store.get_future().wait();
        });
    });
    store_held.get_future().wait();

    // More checks than the runtime has workers and file threads together.
    constexpr int kChecks = 6;
    std::vector<std::future<std::string>> checks;
    for (int i = 0; i < kChecks; ++i) {
        auto answer = std::make_shared<std::promise<std::string>>();
        checks.push_back(answer->get_future());
        veyo::app::Responder responder(
            [answer](veyo::app::Reply v) { answer->set_value(v.dump()); },
            [answer](veyo::app::Reply v) { answer->set_value(v.dump()); });
        ASSERT_TRUE(veyo::app::dispatch_invoke("get_lesson_offline_status", json{{"lessonId", "L"}},
                                               context, responder));
    }

    // What the loopback server runs on each kind of thread still gets its turn.
    auto on_worker = std::make_shared<std::promise<void>>();
    auto on_file_pool = std::make_shared<std::promise<void>>();
    asio::post(context.runtime->io(), [on_worker] { on_worker->set_value(); });
    asio::post(context.runtime->blocking(), [on_file_pool] { on_file_pool->set_value(); });
    EXPECT_EQ(on_worker->get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    EXPECT_EQ(on_file_pool->get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    for (auto& check : checks)
        EXPECT_EQ(check.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "a check answered while the store was held";

    release_store.set_value();
    compaction.join();
    for (auto& check : checks)
        EXPECT_EQ(check.get(), R"({"lessonId":"L","manifestStored":true,"assetsReady":true,)"
                               R"("downloadedAssets":1,"totalAssets":1})");
}

}  // namespace
