// The exit with work in flight, as the program wires it: the custom scheme's requests run
// on the runtime's file pool over the shared serve state, downloads on threads of their
// own. Run under AddressSanitizer (scripts/test.d/37-exit-asan.sh), anything that outlives
// what it uses is reported.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "app/backend_exit.h"
#include "app/lesson_download_commands.h"
#include "app/offline_scheme.h"
#include "app/offline_server.h"
#include "common/runtime.h"
#include "harness.h"
#include "http_test_server.h"
#include "lesson/stored_manifest.h"
#include "manifest_db/manifest_db.h"
#include "video_server/handler.h"

namespace veyo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lesson "L": item "i1" with a one-page bundle, already on disk.
lesson::ManifestPayload lesson_with_page() {
    json file = {{"path", "index.html"},        {"download_url", "u"}, {"ciphertext_sha256", "h"},
                 {"content_type", "text/html"}, {"size_bytes", 6},     {"is_entry", true}};
    json item = {
        {"id", "i1"},
        {"assets", {{"bundle", {{"entry_point", "index.html"}, {"files", json::array({file})}}}}}};
    json payload = {{"lesson_id", "L"},
                    {"lesson_title", "T"},
                    {"expires_at", "2099-01-01T00:00:00Z"},
                    {"lesson_items", json::array({item})}};
    auto read = lesson::read_manifest_payload(payload.dump());
    EXPECT_TRUE(read) << read.error();
    return *read;
}

// Lesson "D": one media file to fetch from `url`.
lesson::ManifestPayload lesson_to_download(const std::string& url) {
    json media = {{"index", 0},
                  {"download_url", url},
                  {"ciphertext_sha256", std::string(64, '0')},
                  {"content_type", "video/mp4"},
                  {"size_bytes", 40000}};
    json item = {{"id", "i1"}, {"assets", {{"media", json::array({media})}}}};
    json payload = {{"lesson_id", "D"},
                    {"lesson_title", "T"},
                    {"expires_at", "2099-01-01T00:00:00Z"},
                    {"lesson_items", json::array({item})}};
    auto read = lesson::read_manifest_payload(payload.dump());
    EXPECT_TRUE(read) << read.error();
    return *read;
}

struct SchemeAnswer {
    int status = 0;
    std::string body;
};

// One custom-scheme request as the program serves it: on the file pool, holding only the
// serve state. `started` is set as the task begins.
std::future<SchemeAnswer> scheme_request(
    Runtime& runtime, std::shared_ptr<const video_server::OfflineServeState> serve,
    const std::string& uri, std::shared_ptr<std::promise<void>> started = nullptr) {
    auto answer = std::make_shared<std::promise<SchemeAnswer>>();
    auto future = answer->get_future();
    runtime.spawn_blocking([serve = std::move(serve), uri, answer, started] {
        if (started) started->set_value();
        auto response = app::answer_offline_scheme_request(*serve, {"GET", uri, {}});
        std::string body = response.body;
        if (response.stream) {
            // Read to the end here; the web view would do it later, from the open file alone.
            body.resize(response.stream->length);
            std::size_t got = 0;
            while (got < body.size()) {
                auto n =
                    response.stream->read(std::span<char>(body.data() + got, body.size() - got));
                if (!n || *n == 0) break;
                got += *n;
            }
            body.resize(got);
        }
        answer->set_value({response.status, std::move(body)});
    });
    return future;
}

struct ExitTest : ::testing::Test {
    testing::TempDir dir;
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2, 2);
    std::shared_ptr<lesson::LessonState> state;
    testing::HttpTestServer media;
    std::string page_uri;

    void SetUp() override {
        auto built = lesson::init_lesson_state({dir / "data", dir / "Documents"},
                                               platform::make_memory_protector());
        ASSERT_TRUE(built) << built.error();
        state = *built;
        ASSERT_TRUE(lesson::save_manifest(*state->db, lesson_with_page()));
        ASSERT_TRUE(lesson::save_manifest(*state->db, lesson_to_download(media.url("/slow"))));
        testing::write_file(*lesson::build_asset_file_path(state->storage_root, "L", "i1_bundle_0"),
                            "<html>");
        auto page = app::get_offline_bundle_entry_url(app::offline_access(*state), "L", "i1");
        ASSERT_TRUE(page) << page.error();
        page_uri = page->url;
    }

    // Holds the stream tokens' lock until `release` is ready: a request for a page stops
    // at its first step meanwhile.
    std::thread hold_stream_tokens(std::shared_future<void> release) {
        auto held = std::make_shared<std::promise<void>>();
        auto held_future = held->get_future();
        std::thread holder([s = state.get(), held, release] {
            (void)s->stream_tokens.entries.with([&](auto&) {
                held->set_value();
                release.wait();
            });
        });
        held_future.wait();
        return holder;
    }
};

TEST_F(ExitTest, ASchemeRequestInFlightKeepsTheStateItServes) {
    auto serve = app::shared_offline_serve_state(state);
    std::promise<void> release;
    std::thread holder = hold_stream_tokens(release.get_future().share());
    auto started = std::make_shared<std::promise<void>>();
    auto answer = scheme_request(*runtime, serve, page_uri, started);
    started->get_future().wait();

    // Everything else lets go of the state while the request still waits inside it.
    serve.reset();
    state.reset();
    release.set_value();
    holder.join();

    auto got = answer.get();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "<html>");
    runtime->stop();
}

TEST_F(ExitTest, ExitWithASchemeRequestAndADownloadInFlight) {
    // A media file that takes about 2 s to arrive.
    auto fetching = std::make_shared<std::promise<void>>();
    auto fetching_future = fetching->get_future();
    testing::TestRoute slow;
    slow.body = std::string(40000, 'm');
    slow.piece_size = 1000;
    slow.piece_delay = std::chrono::milliseconds(50);
    slow.on_request = [fetching] { fetching->set_value(); };
    media.route("/slow", slow);

    auto hooks = std::make_shared<app::CommandHooks>();
    app::install_lesson_download_hooks(*hooks);
    app::CommandContext context;
    context.state = state;
    context.runtime = runtime;
    context.hooks = hooks;
    auto server = app::start_video_server(state, runtime->io(), runtime->blocking());
    ASSERT_TRUE(server) << server.error();
    auto serve = app::shared_offline_serve_state(state);

    auto download = std::async(std::launch::async, [&] {
        return testing::call(context, "download_lesson_assets", json{{"lessonId", "D"}});
    });
    ASSERT_EQ(fetching_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The page request waits inside the handler until the download has answered, which it
    // does only once the exit has cancelled it: both are in flight when the exit begins.
    auto download_answered = std::make_shared<std::promise<void>>();
    std::thread holder = hold_stream_tokens(download_answered->get_future().share());
    auto page = scheme_request(*runtime, serve, page_uri);
    std::thread watcher([&download, download_answered] {
        download.wait();
        download_answered->set_value();
    });

    app::shut_down_backend(*runtime, state.get(), server->get());
    // Both ended before the exit went on.
    ASSERT_EQ(page.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto got = page.get();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "<html>");
    watcher.join();
    holder.join();
    auto out = download.get();
    EXPECT_EQ(out.text(), testing::command_error("Download cancelled"));
    EXPECT_FALSE(fs::exists(state->storage_root / "lessons/D/bin/i1_media_0.bin.tmp"));

    // Then everything goes, in the program's order.
    server->reset();
    serve.reset();
    state.reset();
    context = {};
    runtime.reset();
}

}  // namespace
}  // namespace veyo
