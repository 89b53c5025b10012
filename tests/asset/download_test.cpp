/*
 * Drives download_lesson_assets from end to end against a local HTTP server and a temporary
 * folder, then checks the reply, the progress events, the files on disk and the registry. The
 * fixture builds the manifest in memory and hands it over through the callbacks of a
 * DownloadContext, which also record each event together with the cancel flag at that moment. A
 * replacement fsync notes what was flushed, for the test of the write order. The full-disk test
 * starts this program again with extra environment variables, and main then runs a single limited
 * download instead of the tests.
 */
#include "asset/download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "../support/temp_dir.h"
#include "asset/sha256.h"
#include "http_test_server.h"

// Every fsync of this program comes here first: the test below sees which file was flushed,
// at what size, and whether its final name was taken yet.
namespace {
struct SyncRecord {
    std::string path;
    std::uintmax_t size = 0;
    // For a flushed it_media_0.bin.tmp this tells whether it_media_0.bin already existed at that
    // moment.
    bool final_name_taken = false;
};
std::mutex g_sync_mutex;
// Records pile up over the whole program run, so a test that reads them clears the list first and
// takes the lock for both steps.
std::vector<SyncRecord> g_syncs;
}  // namespace

// Being defined in the program itself, this takes the place of the C library's fsync for calls
// that the linker resolves by name. It records the state before flushing, then makes the real
// system call.
extern "C" int fsync(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    // The descriptor's link under /proc gives back the path of the open file; on failure the path
    // is empty and the flush still goes ahead.
    const std::filesystem::path path = std::filesystem::read_symlink(link, ec);
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    std::filesystem::path final_path = path;
    // Drops the last extension only: it_media_0.bin.tmp becomes it_media_0.bin, the name the file
    // gets in the end.
    final_path.replace_extension();
    {
        std::lock_guard<std::mutex> lock(g_sync_mutex);
        g_syncs.push_back({path.string(), sized ? static_cast<std::uintmax_t>(info.st_size) : 0,
                           std::filesystem::exists(final_path, ec)});
    }
    // The raw system call is needed here, since calling fsync by name would enter this function
    // again without end. It also passes the kernel's result and errno on to the caller.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace veyo::asset {
namespace {

namespace fs = std::filesystem;
using lesson::LessonItem;
using lesson::ManifestPayload;
using lesson::MediaAsset;
using testing::HttpTestServer;
using testing::TestRoute;

std::string sha_of(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish_hex();
}

// Makes n repeatable bytes, each 7 above the one before and wrapping at 256: seed 'a' gives 97,
// 104, 111 and so on. Two different seeds give strings of equal length that differ at each
// position, so a size check cannot tell them apart.
std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

struct Event {
    DownloadProgress progress;
    // The flag's value when the event arrived, which lets a test prove that nothing was announced
    // after a cancel.
    bool cancel_was_set;
};

// Holds what one download needs: storage folder, registry, server, manifest and cancel flag. A
// test fills the manifest with add_media or add_served, calls run and then looks at events_, bin
// and registered. The state lasts for the whole test, so a second run sees the files and
// registrations of the first.
class DownloadTest : public ::testing::Test {
  protected:
    // One media file per call, all in item "it": asset ids it_media_<index>.
    MediaAsset& add_media(std::uint32_t index, const std::string& url, const std::string& sha,
                          std::uint64_t size) {
        // The item is made on the first call, and again after a test resets payload_ to an empty
        // manifest.
        if (payload_.lesson_items.empty()) {
            LessonItem item;
            item.id = "it";
            item.assets.emplace();
            item.assets->media.emplace();
            payload_.lesson_items.push_back(item);
        }
        auto& media = *payload_.lesson_items[0].assets->media;
        media.push_back(MediaAsset{index, url, sha, "video/mp4", size});
        // The reference points into the vector, so it is valid only until the next file is added
        // or payload_ is reset.
        return media.back();
    }
    // Serves `body` at `path` and lists it with its true digest.
    MediaAsset& add_served(std::uint32_t index, const std::string& path, const std::string& body) {
        // The route is stored without the query while the manifest keeps it: "/a?sig=one" is
        // served at "/a". Without a '?' find returns npos and substr keeps the whole path.
        server_.serve(path.substr(0, path.find('?')), body);
        return add_media(index, server_.url(path), sha_of(body), body.size());
    }

    // The context points into the fixture and its callbacks capture this, so it must not outlive
    // the test.
    DownloadContext context() {
        DownloadContext ctx;
        ctx.storage_root = root_.path();
        ctx.registry = &registry_;
        ctx.load_manifest = [this](const std::string& id) -> Result<ManifestPayload> {
            if (!stored_) return Err("Manifest not stored — please download first");
            // Works on a copy that carries the requested id, so the same manifest answers for
            // whichever lesson a test asks for.
            ManifestPayload p = payload_;
            p.lesson_id = id;
            return p;
        };
        ctx.emit = [this](const DownloadProgress& p) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flag is read here, at the time of the event; reading it after the run would show
            // only its final state.
            events_.push_back({p, cancel_.load()});
        };
        ctx.cancel = &cancel_;
        return ctx;
    }

    Result<DownloadAssetsReply> run(const std::string& lesson_id = "L1") {
        return download_lesson_assets(context(), lesson_id);
    }

    fs::path bin(const std::string& lesson_id = "L1") const {
        return root_.path() / "lessons" / lesson_id / "bin";
    }
    // A failed lookup and an absent entry both come back as nullopt.
    std::optional<lesson::RegisteredAsset> registered(const std::string& asset_id) {
        auto found = lesson::find_registered_asset(registry_, "L1", asset_id);
        return found.ok() ? *found : std::nullopt;
    }
    std::vector<std::string> files_in_bin() const {
        std::vector<std::string> names;
        // With the error code a missing folder gives an empty list instead of an exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(bin(), ec))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& e : events_)
            out.push_back(e.progress.phase);
        return out;
    }

    testing::TempDir root_;
    lesson::AssetRegistry registry_;
    HttpTestServer server_;
    ManifestPayload payload_;
    // Set to false, it makes load_manifest fail as if the lesson had never been stored.
    bool stored_ = true;
    // Atomic because the cancel test sets it from another thread while the download is running.
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Builds an expected event for lesson "L1", the id that run uses by default.
DownloadProgress ev(std::uint8_t progress, const char* phase, std::optional<std::string> asset,
                    std::uint64_t done, std::uint64_t total) {
    return DownloadProgress{"L1", progress, phase, std::move(asset), done, total};
}

TEST_F(DownloadTest, FetchesVerifiesKeepsAndRegistersEachFileWithExactProgress) {
    const std::string a = pattern(100, 'a'), b = pattern(300, 'b');
    add_served(4, "/a?sig=one", a);
    // An upper-case digest with white space around it matches too.
    std::string upper = sha_of(b);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    add_media(9, server_.url("/b"), "  " + upper + "\n", b.size());
    server_.serve("/b", b);

    auto reply = run();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(encode_download_assets_reply(*reply).dump(),
              R"({"lessonId":"L1","downloadedAssets":2,"totalAssets":2,"alreadyCached":false})");

    // Progress goes by bytes, here 100 and 300 of 400. After the first file it is 5 + trunc(95 *
    // 100 / 400) = 5 + 23 = 28, and announcing the second file leaves it at 28. The last event
    // repeats 100 without an asset, to close the lesson as a whole.
    std::vector<DownloadProgress> want = {
        ev(5, "preparing", "it_media_4", 0, 2),  ev(28, "assets", "it_media_4", 1, 2),
        ev(28, "preparing", "it_media_9", 1, 2), ev(100, "complete", "it_media_9", 2, 2),
        ev(100, "complete", std::nullopt, 2, 2),
    };
    ASSERT_EQ(events_.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(events_[i].progress, want[i]) << i;
    // The missing asset must appear as an explicit null, not as an absent key.
    EXPECT_EQ(encode_download_progress(events_[4].progress).dump(),
              R"({"lessonId":"L1","progress":100,"phase":"complete","currentAsset":null,)"
              R"("downloadedAssets":2,"totalAssets":2})");

    EXPECT_EQ(files_in_bin(), (std::vector<std::string>{"it_media_4.bin", "it_media_9.bin"}));
    EXPECT_EQ(testing::read_file(bin() / "it_media_4.bin"), a);
    EXPECT_EQ(testing::read_file(bin() / "it_media_9.bin"), b);
    auto reg = registered("it_media_9");
    ASSERT_TRUE(reg.has_value());
    EXPECT_EQ(reg->file_path, bin() / "it_media_9.bin");
    EXPECT_EQ(reg->content_type, "video/mp4");
    EXPECT_EQ(reg->size_bytes, 300u);

    for (const auto& req : server_.requests()) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.header("User-Agent"), "OrvaneVEYO-Desktop/0.1.0 (veyo-shell)");
        // The digest and size are those of the plain file, so the request must not offer a content
        // coding that would change the bytes sent.
        EXPECT_FALSE(req.header("Accept-Encoding").has_value());
    }
}

TEST_F(DownloadTest, EachFileIsOnDiskBeforeItTakesItsFinalName) {
    const std::string a = pattern(3000, 'a'), b = pattern(70000, 'b');
    add_served(0, "/a", a);
    add_served(1, "/b", b);
    {
        std::lock_guard<std::mutex> lock(g_sync_mutex);
        // Earlier tests in the same process leave records here too.
        g_syncs.clear();
    }
    ASSERT_TRUE(run());
    std::vector<SyncRecord> syncs;
    {
        std::lock_guard<std::mutex> lock(g_sync_mutex);
        syncs = g_syncs;
    }
    for (const auto& [name, size] :
         {std::pair{"it_media_0.bin", a.size()}, {"it_media_1.bin", b.size()}}) {
        const std::string temp = (bin() / name).string() + ".tmp";
        // Takes the first flush of the temporary file. Its size must already be the full size,
        // which puts the flush after the last write, and the final name must still be free, which
        // puts it before the rename.
        auto it = std::find_if(syncs.begin(), syncs.end(),
                               [&](const SyncRecord& r) { return r.path == temp; });
        ASSERT_NE(it, syncs.end()) << name << " took its final name without being flushed";
        EXPECT_EQ(it->size, size) << name << " flushed before all of it was written";
        EXPECT_FALSE(it->final_name_taken) << name;
        EXPECT_EQ(testing::read_file(bin() / name).size(), size);
    }
}

TEST_F(DownloadTest, LessonWithoutFilesCompletesAtOnceAndLeavesNoFolder) {
    // Leftovers of an earlier download go, files and registrations alike.
    testing::write_file(bin() / "old.bin", "stale");
    ASSERT_TRUE(lesson::register_asset(registry_, {bin() / "old.bin", "L1", "old", "x", 5}).ok());

    auto reply = run();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->downloaded_assets, 0u);
    EXPECT_EQ(reply->total_assets, 0u);
    // With nothing to fetch the reply counts as already cached, unlike a repeated download of real
    // files, which reports false.
    EXPECT_TRUE(reply->already_cached);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].progress, ev(100, "complete", std::nullopt, 0, 0));
    EXPECT_FALSE(fs::exists(bin()));
    EXPECT_FALSE(registered("old").has_value());
}

TEST_F(DownloadTest, EmptyFilesWeighOneByteAndRedownloadFetchesEverythingAgain) {
    add_served(1, "/e1", "");
    add_served(2, "/e2", "");
    ASSERT_TRUE(run().ok());
    ASSERT_EQ(events_.size(), 5u);
    // Each empty file counts as one byte, so the total is 2 and the first file brings 5 +
    // trunc(47.5) = 52. With a weight of zero the total would be 0, which the formula turns into
    // 100 at once.
    EXPECT_EQ(events_[1].progress.progress, 52);  // 5 + trunc(95 * 1 / 2)
    EXPECT_EQ(testing::read_file(bin() / "it_media_1.bin"), "");

    events_.clear();
    auto again = run();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->already_cached);
    // Two hits each show that a new run does not reuse the files of the run before.
    EXPECT_EQ(server_.hits("/e1"), 2);
    EXPECT_EQ(server_.hits("/e2"), 2);
}

TEST_F(DownloadTest, RepeatedAssetIdReusesAMatchingFileAndRefetchesADifferentOne) {
    const std::string body = pattern(1000, 'r');
    add_served(3, "/same", body);
    add_served(3, "/same", body);  // same id, same digest: reused
    auto reply = run();
    ASSERT_TRUE(reply.ok()) << reply.error();
    // Both entries count as downloaded although one request served them.
    EXPECT_EQ(reply->downloaded_assets, 2u);
    EXPECT_EQ(server_.hits("/same"), 1);
    EXPECT_TRUE(registered("it_media_3").has_value());

    // Only the manifest and events are reset; the folder still holds it_media_3.bin, which the
    // next run has to clear away.
    payload_ = {};
    events_.clear();
    add_served(5, "/first", pattern(10, 'x'));
    add_served(5, "/second", pattern(20, 'y'));  // same id, other digest: fetched anew
    ASSERT_TRUE(run().ok());
    // Both entries share one file name, so the later one replaces the earlier and a single file
    // remains.
    EXPECT_EQ(testing::read_file(bin() / "it_media_5.bin"), pattern(20, 'y'));
    EXPECT_EQ(files_in_bin(), std::vector<std::string>{"it_media_5.bin"});
}

TEST_F(DownloadTest, FollowsTenRedirects) {
    const std::string body = pattern(5000, 'd');
    server_.serve("/target", body);
    // Ten hops must pass, while the failure table below expects eleven to fail; together they fix
    // the limit at exactly ten.
    add_media(0, server_.url(server_.redirect_chain("/hop", 10, "/target")), sha_of(body),
              body.size());
    auto reply = run();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(testing::read_file(bin() / "it_media_0.bin"), body);
}

// The second of two files fails; the first must stay, on disk and registered.
struct FailureCase {
    const char* name;
    // Runs after the failing entry is listed and before the download, so it can change the route,
    // the manifest entry or both.
    std::function<void(HttpTestServer&, MediaAsset&)> arrange;
    std::string message_prefix;
    // True when message_prefix is the whole error; otherwise more text, which depends on the
    // cause, must follow it.
    bool exact;
    bool temp_left;  // the failing entry's .bin.tmp stays behind
};

TEST_F(DownloadTest, FailuresEndTheCallAndLeaveWhatTheyShould) {
    const std::string good = pattern(2000, 'g');
    const std::string second = pattern(50000, 's');
    // The temporary file is expected to stay only where the body broke off part-way, in the cut
    // and the time-out cases. After a digest mismatch it must be gone.
    const FailureCase cases[] = {
        {"404",
         [](HttpTestServer& s, MediaAsset&) {
             TestRoute r;
             r.status = 404;
             // The expected message says "Not Found", so the text must come from the status code
             // and not from the server's own reason phrase.
             r.reason = "Nope";
             s.route("/second", r);
         },
         "Download HTTP 404 Not Found for it_media_2", true, false},
        {"500",
         [](HttpTestServer& s, MediaAsset&) {
             TestRoute r;
             r.status = 500;
             r.body = "oops";
             s.route("/second", r);
         },
         "Download HTTP 500 Internal Server Error for it_media_2", true, false},
        {"connection cut mid-file",
         [&](HttpTestServer& s, MediaAsset&) {
             TestRoute r;
             r.body = second;
             r.cut_after = 20000;
             s.route("/second", r);
         },
         "Download stream error: ", false, true},
        {"wrong bytes",
         [&](HttpTestServer& s, MediaAsset&) { s.serve("/second", pattern(50000, 't')); },
         "Downloaded asset SHA-256 mismatch for it_media_2", true, false},
        {"digest of the wrong length",
         [&](HttpTestServer& s, MediaAsset& m) {
             s.serve("/second", second);
             // The first 63 digits are right, so a comparison that stopped at the shorter length
             // would wrongly accept the file.
             m.ciphertext_sha256 = sha_of(second).substr(0, 63);
         },
         "Downloaded asset SHA-256 mismatch for it_media_2", true, false},
        {"eleven redirects",
         [&](HttpTestServer& s, MediaAsset& m) {
             s.serve("/second", second);
             m.download_url = s.url(s.redirect_chain("/loop", 11, "/second")) + "?sig=hidden";
         },
         "Download GET failed: ", false, false},
        {"nothing listening",
         [&](HttpTestServer&, MediaAsset& m) {
             m.download_url = "http://127.0.0.1:1/second?sig=hidden";
         },
         "Download GET failed: ", false, false},
        {"not http",
         [&](HttpTestServer&, MediaAsset& m) { m.download_url = "ftp://127.0.0.1/second"; },
         "Download GET failed: ", false, false},
        {"body slower than the time-out",
         [&](HttpTestServer& s, MediaAsset&) {
             TestRoute r;
             r.body = second;
             r.piece_size = 1000;
             // 50 pieces at 100 ms each take about 5 s against a limit of 1.5 s. No single gap
             // comes near the limit, so the time-out has to cover the whole transfer.
             r.piece_delay = std::chrono::milliseconds(100);
             s.route("/second", r);
         },
         "Download stream error: ", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and registry are not reset between cases. A temporary file left by one case
        // must therefore be cleared by the next run, or that case's check for its absence fails.
        payload_ = {};
        events_.clear();
        add_served(1, "/first", good);
        MediaAsset& failing =
            add_media(2, server_.url("/second?sig=hidden"), sha_of(second), second.size());
        c.arrange(server_, failing);
        DownloadContext ctx = context();
        ctx.client.request_timeout = std::chrono::milliseconds(1500);
        auto reply = download_lesson_assets(ctx, "L1");

        ASSERT_FALSE(reply.ok());
        if (c.exact) {
            EXPECT_EQ(reply.error(), c.message_prefix);
        } else {
            EXPECT_EQ(reply.error().rfind(c.message_prefix, 0), 0u) << reply.error();
            EXPECT_GT(reply.error().size(), c.message_prefix.size());
        }
        // The query of a download address can carry a signature, so it must not leak into the
        // error text.
        EXPECT_EQ(reply.error().find("hidden"), std::string::npos) << reply.error();
        // No event for the failure: the last one announced the failing entry.
        EXPECT_EQ(phases(), (std::vector<std::string>{"preparing", "assets", "preparing"}));
        EXPECT_EQ(testing::read_file(bin() / "it_media_1.bin"), good);
        EXPECT_TRUE(registered("it_media_1").has_value());
        EXPECT_FALSE(fs::exists(bin() / "it_media_2.bin"));
        EXPECT_FALSE(registered("it_media_2").has_value());
        EXPECT_EQ(fs::exists(bin() / "it_media_2.bin.tmp"), c.temp_left);
    }
}

TEST_F(DownloadTest, RefusedIdsAndMissingManifestTouchNoFolder) {
    stored_ = false;
    auto none = run();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Manifest not stored — please download first");
    EXPECT_FALSE(fs::exists(root_.path() / "lessons"));

    stored_ = true;
    add_served(0, "/ok", "ok");
    // The id becomes a folder name under "lessons", where ".." or a slash would lead to another
    // place.
    for (const char* bad : {"..", "a/b", "a:b", ""}) {
        auto r = run(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().rfind("Invalid lesson id", 0), 0u) << r.error();
    }
    EXPECT_FALSE(fs::exists(root_.path() / "lessons"));
    EXPECT_TRUE(events_.empty());

    // A refused asset id ends the call at its entry; the entries before it stay.
    LessonItem bad_item;
    bad_item.id = "x/y";
    bad_item.assets.emplace();
    bad_item.assets->media.emplace();
    bad_item.assets->media->push_back(MediaAsset{0, server_.url("/ok"), sha_of("ok"), "a", 2});
    // The valid item comes first in the manifest, so its file is fetched before the refused id is
    // reached.
    payload_.lesson_items.push_back(bad_item);
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Invalid asset id", 0), 0u) << r.error();
    EXPECT_EQ(files_in_bin(), std::vector<std::string>{"it_media_0.bin"});
}

TEST_F(DownloadTest, CancelMidTransferStopsWithoutTraces) {
    add_served(1, "/first", pattern(100, 'f'));
    TestRoute slow;
    slow.body = pattern(4000, 's');
    slow.piece_size = 100;
    // 40 pieces at 50 ms make the transfer last about 2 s, so a cancel after 300 ms falls well
    // inside it.
    slow.piece_delay = std::chrono::milliseconds(50);
    slow.on_request = [this] {
        // A separate thread does the waiting, so the server can go on sending the body. It writes
        // to the fixture, so the download must last longer than the 300 ms sleep.
        std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel_ = true;
        }).detach();
    };
    server_.route("/slow", slow);
    add_media(2, server_.url("/slow"), sha_of(slow.body), slow.body.size());
    add_served(3, "/never", "n");

    auto reply = run();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Download cancelled");
    for (const auto& e : events_)
        EXPECT_FALSE(e.cancel_was_set);
    EXPECT_EQ(phases(), (std::vector<std::string>{"preparing", "assets", "preparing"}));
    // The list holds no it_media_2.bin.tmp either: a cancel removes the partial file, whereas a
    // broken stream leaves it.
    EXPECT_EQ(files_in_bin(), std::vector<std::string>{"it_media_1.bin"});
    EXPECT_FALSE(registered("it_media_2").has_value());
    EXPECT_EQ(server_.hits("/never"), 0);
}

TEST_F(DownloadTest, CancelBeforeTheStartDoesNothing) {
    add_served(1, "/first", "abc");
    cancel_ = true;
    auto reply = run();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Download cancelled");
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(fs::exists(root_.path() / "lessons"));
    EXPECT_EQ(server_.total_hits(), 0);
}

// A full disk, made with a file-size limit on a child process (a fresh program: the
// proxy lookup's worker threads would not survive a bare fork): the write fails with the
// system's text, the partial temporary file stays and no final file appears.
TEST_F(DownloadTest, WriteFailureOnAFullDiskEndsWithTheSystemText) {
    // 1 MiB, four times the child's limit of 256 KiB, so the write must fail part-way.
    const std::string big = pattern(1 << 20, 'z');
    add_served(1, "/big", big);
    const fs::path result = root_.path() / "child-result";

    // Everything the child needs is made before the fork: after it, only calls that are
    // safe in a copy of a threaded process.
    std::vector<std::string> env_text = {"VEYO_FULL_DISK_ROOT=" + root_.path().string(),
                                         "VEYO_FULL_DISK_URL=" + server_.url("/big"),
                                         "VEYO_FULL_DISK_SHA=" + sha_of(big)};
    // Holds bare pointers into environ and env_text, so neither may change before the child has
    // started. execve needs the closing null pointer.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    for (auto& t : env_text)
        envp.push_back(t.data());
    envp.push_back(nullptr);
    char arg0[] = "asset_download_tests";
    char* argv[] = {arg0, nullptr};

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit normally kills the process with SIGXFSZ; with the signal ignored,
        // the write fails with EFBIG instead. Both the ignored signal and the limit carry over
        // through execve.
        struct rlimit limit = {256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::execve("/proc/self/exe", argv, envp.data());
        ::_exit(127);
    }
    // The server lives in this process and goes on answering the child while this thread waits.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The child returns 0 even when its download fails, so this only proves that it ran; a failed
    // execve would give 127.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(testing::read_file(result), "File too large");
    EXPECT_FALSE(fs::exists(bin() / "it_media_1.bin"));
    EXPECT_TRUE(fs::exists(bin() / "it_media_1.bin.tmp"));
    EXPECT_LE(fs::file_size(bin() / "it_media_1.bin.tmp"), 256u * 1024);
}

TEST(DownloadProgressPercent, FollowsTheFormula) {
    EXPECT_EQ(download_progress_percent(0, 0), 100);
    EXPECT_EQ(download_progress_percent(0, 400), 5);
    EXPECT_EQ(download_progress_percent(100, 400), 28);
    // 95 * 399 / 400 is cut to 94, so 99 is shown until the last byte is in.
    EXPECT_EQ(download_progress_percent(399, 400), 99);
    EXPECT_EQ(download_progress_percent(400, 400), 100);
    // 95 times this value does not fit in 64 bits, so a plain integer product would wrap and give
    // a wrong percentage.
    EXPECT_EQ(download_progress_percent(UINT64_MAX, UINT64_MAX), 100);
}

}  // namespace

// The child of the full-disk test: one download under the parent's file-size limit; the
// error text goes to a file beside the lesson folder.
int run_full_disk_child(const char* root) {
    lesson::AssetRegistry registry;
    ManifestPayload payload;
    LessonItem item;
    item.id = "it";
    item.assets.emplace();
    item.assets->media.emplace();
    item.assets->media->push_back(MediaAsset{1, std::getenv("VEYO_FULL_DISK_URL"),
                                             std::getenv("VEYO_FULL_DISK_SHA"), "video/mp4",
                                             1 << 20});
    payload.lesson_items.push_back(item);
    veyo::asset::DownloadContext ctx;
    ctx.storage_root = root;
    ctx.registry = &registry;
    ctx.load_manifest = [&](const std::string&) -> Result<ManifestPayload> { return payload; };
    auto reply = veyo::asset::download_lesson_assets(ctx, "L1");
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // parent reads it. The text is far below the size limit.
    std::ofstream(std::filesystem::path(root) / "child-result")
        << (reply.ok() ? "ok" : reply.error());
    return 0;
}

}  // namespace veyo::asset

int main(int argc, char** argv) {
    // Checked before the test framework starts: the child would otherwise run the whole suite and
    // fork again in the full-disk test.
    if (const char* root = std::getenv("VEYO_FULL_DISK_ROOT"))
        return veyo::asset::run_full_disk_child(root);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
