// download_lesson_assets as the page drives it: through the dispatcher, with the real
// store and lesson state, manifests signed with the development key.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app/lesson_download_commands.h"
#include "asset/sha256.h"
#include "dev_signer.h"
#include "harness.h"
#include "http_test_server.h"
#include "manifest_db/manifest_db.h"

namespace veyo {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::TestRoute;

// One log for events and replies, in the order the page would see them.
struct PageLog : app::AppHandle {
    // Events may come from a downloading thread while another thread notes a reply or takes a
    // snapshot, so entries is touched only under this lock.
    std::mutex mutex;
    std::vector<std::string> entries;

    // The event name is dropped, so events are told apart by payload alone. The prefix sets them
    // off from the replies that start_download notes.
    void emit(std::string_view, const app::Reply& payload) override {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back("event " + payload.dump());
    }
    void note(std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::move(text));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    void hide_main_window() override {}
    bool request_exit(int) override { return true; }
    std::optional<std::chrono::system_clock::time_point> launch_instant() const override {
        return std::nullopt;
    }
};

std::string sha_of(std::string_view bytes) {
    asset::Sha256 h;
    h.update(bytes);
    return h.finish_hex();
}

// The body depends only on length and seed. With seed 'a' (97) it starts 97, 110, 123; the cast
// wraps modulo 256, and as 13 is odd the pattern repeats only after 256 bytes.
std::string bytes_of(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 13);
    return s;
}

struct File {
    std::string path;  // on the test server
    std::string body;
};

// Joins the command path to a local HTTP server and a page handle that logs. A test puts bodies on
// the server, has take_manifest store a signed manifest naming them, starts a download on its own
// thread, and then checks the log, the lesson status and the files on disk.
class DownloadCommandTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        context.app = page_;
        app::install_lesson_download_hooks(*hooks);
    }

    // Stores a signed manifest listing the files as media of item "it" (asset ids
    // it_media_0, it_media_1, ...); `listed` overrides what the manifest says of a body.
    void take_manifest(const std::string& lesson_id, const std::vector<File>& files,
                       const std::vector<std::string>& listed = {}) {
        nlohmann::ordered_json media = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Digest and size both come from the stated text, so an override makes the manifest
            // disagree with the served body in both. A listed vector shorter than files leaves the
            // remaining entries true.
            const std::string& stated = i < listed.size() ? listed[i] : files[i].body;
            // The query string is a marker: the text of a failed download is later searched for
            // it, to show that this part of the link does not reach the page.
            media.push_back({{"index", i},
                             {"download_url", server_.url(files[i].path) + "?sig=s3cr3t"},
                             {"ciphertext_sha256", sha_of(stated)},
                             {"content_type", "audio/mpeg"},
                             {"size_bytes", stated.size()}});
        }
        nlohmann::ordered_json payload = {
            {"lesson_id", lesson_id},
            {"lesson_title", "T"},
            {"expires_at", "2099-01-01T00:00:00Z"},
            {"lesson_items", {{{"id", "it"}, {"assets", {{"media", media}}}}}}};
        auto dev = testing::Ed25519Signer::dev();
        auto out =
            invoke("process_lesson_manifest",
                   {{"manifestResponse",
                     nlohmann::json::parse(testing::signed_manifest_response(payload.dump(), dev))},
                    {"lessonId", lesson_id}});
        ASSERT_TRUE(out.resolved) << out.text();
    }

    // Starts a download and returns its outcome's future; the reply is also logged.
    std::future<testing::CallOutcome> start_download(const std::string& lesson_id) {
        // invoke blocks until the answer, hence a thread of its own. launch::async rules out a
        // deferred start, which would run nothing until get. The id is captured by value because
        // the caller's string may be gone by then.
        return std::async(std::launch::async, [this, lesson_id] {
            auto out = invoke("download_lesson_assets", {{"lessonId", lesson_id}});
            // Noted only after invoke returns, so events emitted before the answer stand above the
            // reply in the log.
            page_->note(std::string(out.resolved ? "reply " : "refusal ") + out.text());
            return out;
        });
    }

    // This call is no mere query: after a failed download it removes the lesson, so it matters
    // where a test makes it.
    app::Reply status(const std::string& lesson_id) {
        auto out = invoke("get_lesson_offline_status", {{"lessonId", lesson_id}});
        EXPECT_TRUE(out.resolved) << out.text();
        return out.value;
    }

    // Serves the body slowly (about 2 s) so that calls can meet it half-way.
    void serve_slowly(const std::string& path, const std::string& body,
                      std::shared_ptr<std::promise<void>> started = nullptr) {
        TestRoute r;
        r.body = body;
        // A body of 40000 bytes gives pieces of 1001 bytes, thus 40 pieces at 50 ms, about 2 s.
        // The + 1 keeps the size above zero for bodies under 40 bytes.
        r.piece_size = body.size() / 40 + 1;
        r.piece_delay = std::chrono::milliseconds(50);
        // A promise can be set only once, so this suits a path that is requested a single time in
        // the test.
        if (started) r.on_request = [started] { started->set_value(); };
        server_.route(path, r);
    }

    fs::path bin(const std::string& lesson_id) const { return lessons_dir() / lesson_id / "bin"; }

    std::shared_ptr<PageLog> page_ = std::make_shared<PageLog>();
    HttpTestServer server_;
};

TEST_F(DownloadCommandTest, FullRoadEndsWithTheLastEventBeforeTheReplyAndAReadyLesson) {
    // The first file is 1000 of the 4000 bytes listed. Progress 28 after it fits 5 + 95 * 1000 /
    // 4000 = 28.75 cut to a whole number, so by bytes; going by file count it would be near 52.
    const File a{"/a", bytes_of(1000, 'a')}, b{"/b", bytes_of(3000, 'b')};
    server_.serve(a.path, a.body);
    server_.serve(b.path, b.body);
    take_manifest("L1", {a, b});

    auto out = start_download("L1").get();
    ASSERT_TRUE(out.resolved) << out.text();
    const std::vector<std::string> want = {
        R"(event {"lessonId":"L1","progress":5,"phase":"manifest","currentAsset":null,"downloadedAssets":0,"totalAssets":2})",
        R"(event {"lessonId":"L1","progress":5,"phase":"preparing","currentAsset":"it_media_0","downloadedAssets":0,"totalAssets":2})",
        R"(event {"lessonId":"L1","progress":28,"phase":"assets","currentAsset":"it_media_0","downloadedAssets":1,"totalAssets":2})",
        R"(event {"lessonId":"L1","progress":28,"phase":"preparing","currentAsset":"it_media_1","downloadedAssets":1,"totalAssets":2})",
        R"(event {"lessonId":"L1","progress":100,"phase":"complete","currentAsset":"it_media_1","downloadedAssets":2,"totalAssets":2})",
        R"(event {"lessonId":"L1","progress":100,"phase":"complete","currentAsset":null,"downloadedAssets":2,"totalAssets":2})",
        R"(reply {"lessonId":"L1","downloadedAssets":2,"totalAssets":2,"alreadyCached":false})",
    };
    EXPECT_EQ(page_->snapshot(), want);
    EXPECT_EQ(status("L1").dump(), R"({"lessonId":"L1","manifestStored":true,"assetsReady":true,)"
                                   R"("downloadedAssets":2,"totalAssets":2})");
    auto reg = lesson::find_registered_asset(state().asset_registry, "L1", "it_media_1");
    ASSERT_TRUE(reg.ok() && reg->has_value());
    EXPECT_EQ((*reg)->content_type, "audio/mpeg");
    EXPECT_EQ(testing::read_file(bin("L1") / "it_media_1.bin"), b.body);
}

// The second file fails in three ways after the first has arrived. The rounds can share lesson L2
// because the status call near the end of a round purges it and the next round stores a new
// manifest.
TEST_F(DownloadCommandTest, AfterAFailureTheNextStatusCheckPurgesTheLesson) {
    const File good{"/good", bytes_of(500, 'g')}, bad{"/bad", bytes_of(5000, 'x')};
    server_.serve(good.path, good.body);
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> listed;
        std::string message_prefix;
    } cases[] = {
        {"404",
         [&] {
             TestRoute r;
             r.status = 404;
             server_.route(bad.path, r);
         },
         {},
         "Download HTTP 404 Not Found for it_media_1"},
        {"cut mid-file",
         [&] {
             TestRoute r;
             r.body = bad.body;
             r.cut_after = 1000;
             server_.route(bad.path, r);
         },
         {},
         "Download stream error: "},
        {"wrong bytes",
         [&] { server_.serve(bad.path, bad.body); },
         {good.body, "other bytes"},
         "Downloaded asset SHA-256 mismatch for it_media_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // An empty listed leaves the manifest true to the bodies. For the wrong bytes it states
        // the digest and size of an 11-byte text, while the server sends 5000 other bytes.
        take_manifest("L2", {good, bad}, c.listed);
        auto out = start_download("L2").get();
        ASSERT_FALSE(out.resolved);
        auto error = nlohmann::json::parse(out.text());
        EXPECT_EQ(error["code"], "internal_error");
        EXPECT_EQ(error["message"].get<std::string>().rfind(c.message_prefix, 0), 0u)
            << error["message"];
        EXPECT_EQ(out.text().find("s3cr3t"), std::string::npos);
        EXPECT_FALSE(fs::exists(bin("L2") / "it_media_1.bin"));

        // The total is still 2 although the manifest is reported as not stored, so it must come
        // from the manifest that this same call purges.
        EXPECT_EQ(status("L2").dump(),
                  R"({"lessonId":"L2","manifestStored":false,"assetsReady":false,)"
                  R"("downloadedAssets":0,"totalAssets":2})");
        EXPECT_FALSE(fs::exists(lessons_dir() / "L2"));
        auto has = has_stored_manifest(*state().db, "L2");
        ASSERT_TRUE(has.ok());
        EXPECT_FALSE(*has);
    }
}

TEST_F(DownloadCommandTest, StatusDuringADownloadNeitherPurgesNorSaysReady) {
    // quick is listed first and is finished before the slow file is requested, so exactly one
    // asset is done when the status is read.
    const File quick{"/q", bytes_of(100, 'q')}, slow{"/s", bytes_of(40000, 's')};
    server_.serve(quick.path, quick.body);
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    serve_slowly(slow.path, slow.body, started);
    take_manifest("L3", {quick, slow});

    auto running = start_download("L3");
    ASSERT_EQ(started_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Has to run within the roughly 2 s of the slow transfer. The lesson is incomplete here just
    // as after a failure, but with a download in progress it must not be purged.
    EXPECT_EQ(status("L3").dump(), R"({"lessonId":"L3","manifestStored":true,"assetsReady":false,)"
                                   R"("downloadedAssets":1,"totalAssets":2})");
    auto out = running.get();
    ASSERT_TRUE(out.resolved) << out.text();
    EXPECT_EQ(status("L3")["assetsReady"], true);
}

TEST_F(DownloadCommandTest, NewManifestCancelsTheRunningDownloadAndTheNextOneWaitsForIt) {
    const File slow{"/slow", bytes_of(40000, 'o')};
    const File fresh{"/fresh", bytes_of(700, 'f')}, fresh2{"/fresh2", bytes_of(90, 'g')};
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    serve_slowly(slow.path, slow.body, started);
    server_.serve(fresh.path, fresh.body);
    server_.serve(fresh2.path, fresh2.body);
    take_manifest("L4", {slow});  // events of this manifest say totalAssets 1

    auto first = start_download("L4");
    // Waits until the server sees the request; otherwise the new manifest might be stored before
    // the first download began, with nothing to cancel.
    ASSERT_EQ(started_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    take_manifest("L4", {fresh, fresh2});  // sets the running download's cancel flag
    const std::size_t seen_before_new_manifest = page_->snapshot().size() - 1;
    auto second = start_download("L4");

    auto first_out = first.get();
    ASSERT_FALSE(first_out.resolved);
    EXPECT_EQ(first_out.text(), testing::command_error("Download cancelled"));
    auto second_out = second.get();
    ASSERT_TRUE(second_out.resolved) << second_out.text();
    EXPECT_EQ(second_out.value["totalAssets"], 2);

    // After its flag was set the old download said nothing more.
    const auto log = page_->snapshot();
    for (std::size_t i = seen_before_new_manifest; i < log.size(); ++i)
        EXPECT_EQ(log[i].find(R"("totalAssets":1})"), std::string::npos) << log[i];
    // directory_iterator gives no fixed order, hence the sort. Comparing the whole list also shows
    // that no partial file stayed behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bin("L4")))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"it_media_0.bin", "it_media_1.bin"}));
    // Both manifests use the id it_media_0, so a late write by the old download would show up as
    // wrong content in this file.
    EXPECT_EQ(testing::read_file(bin("L4") / "it_media_0.bin"), fresh.body);
    EXPECT_EQ(status("L4")["assetsReady"], true);
}

TEST_F(DownloadCommandTest, ClearingOfflineDataStopsARunningDownloadFirst) {
    const File slow{"/slow", bytes_of(40000, 'c')};
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    serve_slowly(slow.path, slow.body, started);
    take_manifest("L5", {slow});

    auto running = start_download("L5");
    ASSERT_EQ(started_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto cleared = invoke("clear_all_offline_data");
    ASSERT_TRUE(cleared.resolved) << cleared.text();
    // The download had let go before the folder went: nothing of it came back.
    auto out = running.get();
    EXPECT_EQ(out.text(), testing::command_error("Download cancelled"));
    EXPECT_TRUE(fs::exists(lessons_dir()));
    EXPECT_TRUE(fs::is_empty(lessons_dir()));
    EXPECT_EQ(status("L5")["manifestStored"], false);
}

TEST_F(DownloadCommandTest, ClearingOfflineDataAlsoEndsADownloadWaitingForItsTurn) {
    const File slow{"/slow", bytes_of(40000, 'w')};
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    serve_slowly(slow.path, slow.body, started);
    take_manifest("L6", {slow});

    auto running = start_download("L6");
    ASSERT_EQ(started_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A second download of the same lesson has to wait for the first, so it has not begun its
    // transfer when the clear comes.
    auto waiting = start_download("L6");
    // Without this wait the clear could run before the second download is queued, and the case
    // would go untested.
    testing::wait_until_queued(state(), "L6", 1);

    auto cleared = invoke("clear_all_offline_data");
    ASSERT_TRUE(cleared.resolved) << cleared.text();
    EXPECT_EQ(running.get().text(), testing::command_error("Download cancelled"));
    EXPECT_EQ(waiting.get().text(), testing::command_error("Download cancelled"));
    // Neither left a folder, a file or a registration behind the clear.
    EXPECT_TRUE(fs::is_empty(lessons_dir()));
    auto registered = lesson::find_registered_asset(state().asset_registry, "L6", "it_media_0");
    // ok says that the lookup itself worked; the empty optional inside it says that nothing is
    // registered.
    ASSERT_TRUE(registered.ok());
    EXPECT_FALSE(registered->has_value());
    EXPECT_EQ(status("L6")["manifestStored"], false);
}

TEST_F(DownloadCommandTest, WithoutAStoredManifestNothingIsTouched) {
    // Without a manifest there is no list of files, so the call is refused before it makes a
    // folder or emits an event.
    auto out = start_download("nope").get();
    ASSERT_FALSE(out.resolved);
    EXPECT_EQ(out.text(), testing::command_error("Manifest not stored — please download first"));
    EXPECT_FALSE(fs::exists(lessons_dir() / "nope"));
    EXPECT_EQ(page_->snapshot().size(), 1u);  // the refusal only
}

}  // namespace
}  // namespace veyo
