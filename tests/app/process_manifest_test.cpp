/*
 * Sends signed lesson manifests through the process_lesson_manifest command and checks the reply,
 * the stored row, the cached payload and the progress event. payload_json writes the lesson text,
 * the signer turns it into an API response, intake passes that to the command, and the outcome is
 * compared with the database and with the events RecordingApp kept. SetUp has to put the recording
 * app and the download hooks in place before a test calls intake. The event list lasts for the
 * whole test, so a test with several calls clears it before it looks at the next ones.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/lesson_download_commands.h"
#include "dev_signer.h"
#include "harness.h"
#include "lesson/stored_manifest.h"
#include "manifest_db/manifest_db.h"

namespace veyo {
namespace {

using testing::Ed25519Signer;

// Records the events the page would receive.
struct RecordingApp : app::AppHandle {
    std::mutex mutex;
    std::vector<app::Reply> events;
    // While true, emit throws before it records anything, which lets a test lose the event without
    // losing the command.
    bool fail = false;

    void emit(std::string_view event, const app::Reply& payload) override {
        if (fail) throw std::runtime_error("no web view");
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(event, "lesson-download-progress");
        events.push_back(payload);
    }
    void hide_main_window() override {}
    bool request_exit(int) override { return true; }
    std::optional<std::chrono::system_clock::time_point> launch_instant() const override {
        return std::nullopt;
    }
};

// Builds the text that gets signed. The files argument is the number of media entries inside one
// item: 3 gives URLs ending in f0, f1 and f2, and 0 leaves lesson_items empty. Ordered JSON keeps
// the fields as written, so the same arguments give the same bytes to sign.
std::string payload_json(const std::string& lesson_id, const std::string& title, int files) {
    nlohmann::ordered_json media = nlohmann::ordered_json::array();
    for (int i = 0; i < files; ++i) {
        // The hash is 64 hex digits, the length of a SHA-256, so the entry has the right shape
        // without any real file behind it.
        media.push_back({{"index", i},
                         {"download_url", "http://127.0.0.1:9/f" + std::to_string(i)},
                         {"ciphertext_sha256", std::string(64, 'a')},
                         {"content_type", "video/mp4"},
                         {"size_bytes", 10}});
    }
    nlohmann::ordered_json p = {{"lesson_id", lesson_id},
                                {"lesson_title", title},
                                {"expires_at", "2099-12-31T00:00:00Z"},
                                {"lesson_items", nlohmann::ordered_json::array()}};
    if (files > 0) {
        // The nested child has no assets and adds nothing to the count, so three files are
        // expected as assetCount 3.
        p["lesson_items"].push_back(
            {{"id", "item"}, {"assets", {{"media", media}}}, {"items", {{{"id", "child"}}}}});
    }
    return p.dump();
}

class ProcessManifestTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        context.app = app_;
        app::install_lesson_download_hooks(*hooks);
    }

    // The text is parsed here and sent as a JSON object. parse throws on malformed text, so even a
    // response meant to be refused must be valid JSON on the outside.
    testing::CallOutcome intake(const std::string& response_text, const std::string& lesson_id) {
        return invoke(
            "process_lesson_manifest",
            {{"manifestResponse", nlohmann::json::parse(response_text)}, {"lessonId", lesson_id}});
    }
    // A lookup that fails gives false, the same as a row that is absent.
    bool stored(const std::string& id) {
        auto has = has_stored_manifest(*state().db, id);
        return has.ok() && *has;
    }

    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    Ed25519Signer dev_ = Ed25519Signer::dev();
};

// The payload calls itself P1 while the argument is L-7 between an ideographic space and a
// newline. The trimmed argument wins in the reply, the event and the row.
TEST_F(ProcessManifestTest, StoresUnderTheTrimmedArgumentAndAnnouncesTheFirstStep) {
    auto out = intake(testing::signed_manifest_response(payload_json("P1", "Bài học", 3), dev_),
                      " \u3000L-7\n");
    ASSERT_TRUE(out.resolved) << out.text();
    EXPECT_EQ(out.value.dump(), R"({"lessonId":"L-7","lessonTitle":"Bài học","assetCount":3,)"
                                R"("expiresAt":"2099-12-31T00:00:00Z"})");
    ASSERT_EQ(app_->events.size(), 1u);
    EXPECT_EQ(app_->events[0].dump(),
              R"({"lessonId":"L-7","progress":5,"phase":"manifest","currentAsset":null,)"
              R"("downloadedAssets":0,"totalAssets":3})");
    auto loaded = lesson::load_manifest_payload(*state().db, "L-7");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // The payload read back names L-7 too, not the P1 it was signed with.
    EXPECT_EQ(loaded->lesson_id, "L-7");
    EXPECT_FALSE(stored("P1"));
    // The command never touches the lesson's folder.
    EXPECT_FALSE(std::filesystem::exists(lessons_dir() / "L-7"));

    // A blank argument keeps the payload's own id; no items counts 0.
    app_->events.clear();
    auto blank = intake(testing::signed_manifest_response(payload_json("P2", "", 0), dev_), "  ");
    ASSERT_TRUE(blank.resolved) << blank.text();
    EXPECT_EQ(blank.value["lessonId"], "P2");
    EXPECT_EQ(blank.value["assetCount"], 0);
    EXPECT_EQ(app_->events.at(0)["totalAssets"], 0);
    EXPECT_TRUE(stored("P2"));
}

// Both intakes pass an empty id, so both land on the payload's own id L. A cached payload that
// outlived the second intake would show up as "first" in the later read.
TEST_F(ProcessManifestTest, SecondIntakeReplacesTheRowAndDropsTheCachedPayload) {
    ASSERT_TRUE(intake(testing::signed_manifest_response(payload_json("L", "first", 1), dev_), "")
                    .resolved);
    auto cached = lesson::get_manifest_payload(state(), "L");
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ((*cached)->lesson_title, "first");

    ASSERT_TRUE(intake(testing::signed_manifest_response(payload_json("L", "second", 2), dev_), "")
                    .resolved);
    auto ids = list_manifest_ids(*state().db);
    ASSERT_TRUE(ids.ok());
    // A single id shows that the second intake replaced the row.
    EXPECT_EQ(*ids, std::vector<std::string>{"L"});
    auto fresh = lesson::get_manifest_payload(state(), "L");
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ((*fresh)->lesson_title, "second");
    EXPECT_EQ((*cached)->lesson_title, "first");  // the old holder keeps its copy
}

TEST_F(ProcessManifestTest, RefusalsCarryTheirCodeAndChangeNothing) {
    ASSERT_TRUE(
        intake(testing::signed_manifest_response(payload_json("L", "kept", 1), dev_), "").resolved);
    // The intake that stored "kept" sent its own event; it is cleared so that the check at the end
    // sees the refusals alone.
    app_->events.clear();

    // Takes both parts already in base64, so a case can damage one and leave the other good.
    auto response = [&](const std::string& payload_text, const std::string& signature) {
        return nlohmann::ordered_json{
            {"success", true},
            {"data",
             {{"manifest", {{"payload", payload_text}, {"signature", signature}}},
              {"expires_at", "x"}}}}
            .dump();
    };
    const std::string good_payload = payload_json("L", "new", 1);
    // The signature covers the JSON text itself, not its base64 form.
    const std::string good_sig = testing::base64_standard(dev_.sign(good_payload));
    std::string tampered = good_payload;
    // Swapping three letters for three keeps the JSON well formed, so it is the signature that
    // gives the change away.
    tampered.replace(tampered.find("new"), 3, "bad");
    auto stranger = Ed25519Signer::random();
    // Signed with the right key but lacking lesson_id, so it passes the signature check and is
    // refused when the payload is read.
    const std::string not_payload = R"({"lesson_title":"x"})";

    nlohmann::ordered_json failed =
        nlohmann::ordered_json::parse(testing::signed_manifest_response(good_payload, dev_));
    failed["success"] = false;
    // With the flag and the signature both bad, the expected internal_error shows that the flag is
    // looked at first.
    failed["data"]["manifest"]["signature"] = "!!!";

    // A 64-byte signature takes 88 base64 characters. The short one keeps 84, which decode to 84 /
    // 4 * 3 = 63 bytes, so it is refused for its length and not for its encoding.
    const struct {
        const char* name;
        std::string response;
        std::string code;
        std::string message;  // a trailing space: prefix only
    } cases[] = {
        {"success false, even with a damaged manifest", failed.dump(), "internal_error",
         "Manifest API returned success=false"},
        {"tampered payload", response(testing::base64_standard(tampered), good_sig),
         "manifest_verify_failed", "Invalid manifest signature"},
        {"wrong key",
         response(testing::base64_standard(good_payload),
                  testing::base64_standard(stranger.sign(good_payload))),
         "manifest_verify_failed", "Invalid manifest signature"},
        {"short signature",
         response(testing::base64_standard(good_payload), good_sig.substr(0, 84)),
         "manifest_verify_failed", "Manifest signature must be 64 bytes"},
        {"bad base64", response("not*base64", good_sig), "manifest_verify_failed",
         "Invalid manifest payload base64"},
        {"malformed payload JSON",
         response(testing::base64_standard(not_payload),
                  testing::base64_standard(dev_.sign(not_payload))),
         "manifest_verify_failed", "Invalid manifest payload JSON: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = intake(c.response, "L");
        ASSERT_TRUE(out.answered);
        ASSERT_FALSE(out.resolved);
        auto error = nlohmann::ordered_json::parse(out.text());
        EXPECT_EQ(error["code"], c.code);
        const std::string message = error["message"];
        if (c.message.back() == ' ') {
            // rfind from position 0 can match at the start alone, which makes this a prefix test.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
    EXPECT_TRUE(app_->events.empty());
    auto kept = lesson::load_manifest_payload(*state().db, "L");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->lesson_title, "kept");
}

TEST_F(ProcessManifestTest, StoreFailureIsASaveErrorAndAFailedEventIsNone) {
    // A store whose lock was poisoned cannot write.
    try {
        (void)state().db->conn.with(
            [](DbConnection&) -> Result<void> { throw std::runtime_error("x"); });
    } catch (const std::runtime_error&) {
    }
    auto out = intake(testing::signed_manifest_response(payload_json("L", "t", 1), dev_), "");
    ASSERT_FALSE(out.resolved);
    EXPECT_EQ(out.text(), app::encode_command_error("manifest_save_failed", "DB lock poisoned"));
    // The event comes after a successful save, so a refused save sends none.
    EXPECT_TRUE(app_->events.empty());

    // The poison stays with the old state's connection, so the second half needs a new state.
    start();  // a fresh state over the same files
    // From here the event is lost after the manifest was accepted, and the command must still
    // resolve.
    app_->fail = true;
    auto emitted_nothing =
        intake(testing::signed_manifest_response(payload_json("L", "t", 1), dev_), "");
    ASSERT_TRUE(emitted_nothing.resolved) << emitted_nothing.text();
    EXPECT_EQ(emitted_nothing.value["lessonId"], "L");
}

}  // namespace
}  // namespace veyo
