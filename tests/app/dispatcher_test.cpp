/*
 * Checks what a caller gets back from a command call: the exact refusal texts, the replies of good
 * calls, and which names are left unhandled. Tests go through the fixture's invoke, or through
 * call and call_json when the body must be raw bytes or unparsed text, and then look at whether
 * the call was handled, resolved and with what text. Command bodies are swapped by assigning to
 * the shared hooks before the call. One test hands the dispatcher its own responder, so that the
 * reply may come long after the call.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lesson/manifest.h"

namespace {

using nlohmann::json;
using veyo::app::encode_command_error;
using veyo::app::RawBytes;
using veyo::testing::AppFixture;
using veyo::testing::call;
using veyo::testing::call_json;
using veyo::testing::command_error;

using DispatcherTest = AppFixture;

struct Refusal {
    const char* command;
    json args;
    std::string text;
};

// Frames an argument refusal: key and command stand in backticks and the reason follows the colon.
// The comparisons are for equality, so a changed quote or space here fails the whole table.
std::string invalid(const std::string& key, const std::string& command, const std::string& why) {
    return "invalid args `" + key + "` for command `" + command + "`: " + why;
}
// An absent key uses the same frame, so key and command both appear twice. For key and
// get_app_setting the part after the colon reads: command get_app_setting missing required key
// key.
std::string missing(const std::string& key, const std::string& command) {
    return invalid(key, command, "command " + command + " missing required key " + key);
}

// The rows keep three things apart: a key that is absent, a key that is present but null, and a
// value of the wrong type. Null gets the type message, not the missing one. Scalars are quoted in
// the type message, while containers are named only as map or sequence.
TEST_F(DispatcherTest, MalformedArgumentsAreRefusedWithTheBridgeTexts) {
    // Order shows too: set_app_setting with an empty object names key and not value, so the first
    // absent key ends the decoding. Migration entries come as pairs or as objects, and a pair of
    // length 1 fails with another text than one of length 3.
    const std::vector<Refusal> cases = {
        {"get_app_setting", json::object(), missing("key", "get_app_setting")},
        {"get_app_setting", json::array({"k"}), missing("key", "get_app_setting")},
        {"get_app_setting",
         {{"key", nullptr}},
         invalid("key", "get_app_setting", "invalid type: null, expected a string")},
        {"get_catalog_cache",
         {{"key", 5}},
         invalid("key", "get_catalog_cache", "invalid type: integer `5`, expected a string")},
        {"delete_app_setting",
         {{"key", true}},
         invalid("key", "delete_app_setting", "invalid type: boolean `true`, expected a string")},
        {"set_app_setting", {{"key", "k"}}, missing("value", "set_app_setting")},
        {"set_app_setting", json::object(), missing("key", "set_app_setting")},
        {"set_app_setting",
         {{"key", "k"}, {"value", json::object({{"a", 1}})}},
         invalid("value", "set_app_setting", "invalid type: map, expected a string")},
        {"set_catalog_cache",
         {{"key", "k"}, {"value", json::array()}},
         invalid("value", "set_catalog_cache", "invalid type: sequence, expected a string")},
        {"migrate_app_settings",
         {{"entries", "x"}},
         invalid("entries", "migrate_app_settings",
                 "invalid type: string \"x\", expected a sequence")},
        {"migrate_app_settings",
         {{"entries", json::array({json::array({"a", "1"}), json::array({"b"})})}},
         invalid("entries", "migrate_app_settings",
                 "invalid length 1, expected struct CatalogCacheEntryInput with 2 elements")},
        {"migrate_app_settings",
         {{"entries", json::array({json::array({"a", "1", "2"})})}},
         invalid("entries", "migrate_app_settings",
                 "invalid length 3, expected 2 elements in sequence")},
        {"migrate_catalog_cache",
         {{"entries", json::array({json::object({{"key", "a"}})})}},
         invalid("entries", "migrate_catalog_cache", "missing field `value`")},
        {"migrate_catalog_cache",
         {{"entries", json::array({json::object({{"key", "a"}, {"value", 1}})})}},
         invalid("entries", "migrate_catalog_cache",
                 "invalid type: integer `1`, expected a string")},
        {"migrate_catalog_cache",
         {{"entries", json::array({5})}},
         invalid("entries", "migrate_catalog_cache",
                 "invalid type: integer `5`, expected struct CatalogCacheEntryInput")},
        {"save_login_remember", {{"password", "p"}}, missing("email", "save_login_remember")},
        {"get_offline_video_stream_url",
         {{"lessonId", "L"}, {"assetId", "a"}, {"filename", 5}},
         invalid("filename", "get_offline_video_stream_url",
                 "invalid type: integer `5`, expected a string")},
        {"get_offline_bundle_entry_url",
         {{"lessonId", "L"}},
         missing("itemId", "get_offline_bundle_entry_url")},
        {"process_lesson_manifest",
         {{"lessonId", "L"}},
         missing("manifestResponse", "process_lesson_manifest")},
        {"get_stored_lesson_manifest",
         {{"lessonId", 1.5}},
         invalid("lessonId", "get_stored_lesson_manifest",
                 "invalid type: floating point `1.5`, expected a string")},
        // The three task commands decode inside their task, with the same texts.
        {"get_lesson_offline_status", json::object(),
         missing("lessonId", "get_lesson_offline_status")},
        {"download_lesson_assets",
         {{"lessonId", nullptr}},
         invalid("lessonId", "download_lesson_assets", "invalid type: null, expected a string")},
        {"read_offline_asset", {{"lessonId", "L"}}, missing("assetId", "read_offline_asset")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto out = invoke(c.command, c.args);
        // A refused call still counts as handled, because the command was known and got its
        // answer. Only an unknown name leaves handled false.
        EXPECT_TRUE(out.handled);
        EXPECT_FALSE(out.resolved);
        EXPECT_EQ(out.text(), c.text);
    }
    // Refused migrations stored nothing, not even their good entries.
    EXPECT_EQ(invoke("get_app_setting", {{"key", "a"}}).value, nullptr);
}

// The number 5 stands where a response object belongs. The reader's own wording is not fixed here,
// so only the frame is compared exactly, and the size check then shows that some reason follows
// it.
TEST_F(DispatcherTest, BadManifestResponseIsRefusedWithTheReadersReason) {
    auto out = invoke("process_lesson_manifest", {{"manifestResponse", 5}, {"lessonId", "L"}});
    const std::string prefix =
        "invalid args `manifestResponse` for command `process_lesson_manifest`: ";
    // rfind with start position 0 can match only at index 0, which makes this a starts-with check.
    EXPECT_EQ(out.text().rfind(prefix, 0), 0u) << out.text();
    EXPECT_GT(out.text().size(), prefix.size());
}

// The text goes in unparsed, as invoke takes a json value and could not carry broken text. The
// cases are an object left open, a single-quoted literal, characters after a complete object, and
// no text at all.
TEST_F(DispatcherTest, ArgumentTextThatIsNoJsonIsRefusedWithTheReadersError) {
    const struct {
        const char* command;
        const char* args;
        const char* reason;
    } cases[] = {
        {"get_app_setting", R"({"key": "k")", "unexpected end of input"},
        {"set_app_setting", R"({"key": "k", "value": 'v'})", "invalid literal"},
        {"get_lesson_offline_status", R"({"lessonId": "L"} x)", "expected end of input"},
        {"compact_app_storage", "", "unexpected end of input"},
    };
    for (const auto& c : cases) {
        auto out = call_json(context, c.command, c.args);
        ASSERT_TRUE(out.handled) << c.command;
        EXPECT_FALSE(out.resolved) << c.command;
        EXPECT_NE(out.text().find("parse error"), std::string::npos) << out.text();
        EXPECT_NE(out.text().find(c.reason), std::string::npos) << out.text();
        // Broken text must not pass for an empty object, which would blame an absent key for a
        // syntax error.
        EXPECT_EQ(out.text().find("missing required key"), std::string::npos) << out.text();
    }
    // Readable text goes on as usual; a name outside the table stays the shell's.
    EXPECT_TRUE(call_json(context, "set_app_setting", R"({"key":"k","value":"v"})").resolved);
    EXPECT_EQ(call_json(context, "get_app_setting", R"({"key":"k"})").value, "v");
    // The name decides before the text does: the lone brace would be a parse error for a known
    // command, but here the call is simply unhandled.
    EXPECT_FALSE(call_json(context, "no_such_command", "{").handled);
}

// A bytes body holds no keys, so decoding stops at the first one the command asks for. The second
// command decodes inside its task and must refuse with the same wording.
TEST_F(DispatcherTest, RawBytePayloadIsRefusedForTheFirstKey) {
    for (const char* command : {"get_app_setting", "get_lesson_offline_status"}) {
        auto out = call(context, command, RawBytes{"\x01\x02"});
        const std::string key = command == std::string("get_app_setting") ? "key" : "lessonId";
        EXPECT_EQ(out.text(),
                  invalid(key, command,
                          "command " + std::string(command) + " expected a value for key " + key +
                              " but the IPC call used a bytes payload"));
    }
    // A command without page arguments does not look at the body at all.
    auto dir = call(context, "get_lesson_storage_dir", RawBytes{"x"});
    EXPECT_TRUE(dir.resolved);
}

TEST_F(DispatcherTest, NamesOutsideTheTableAreLeftToTheShell) {
    // Near misses: wrong case, a trailing space, a plural, the empty name and an upper-case greet.
    // Lookup is exact, with no trimming or case folding.
    for (const char* name :
         {"Get_app_setting", "get_app_setting ", "get_app_settings", "", "GREET"}) {
        auto out = invoke(name, {{"key", "k"}});
        EXPECT_FALSE(out.handled) << name;
        EXPECT_FALSE(out.answered) << name;
    }
    EXPECT_TRUE(veyo::app::is_known_command("read_offline_asset"));
}

TEST_F(DispatcherTest, CommandsNeedingStateAreRefusedUntilItIsRegistered) {
    context.state.reset();
    // The empty object lacks key as well, yet the text must name the state, so the state check
    // comes before argument decoding.
    auto out = invoke("get_app_setting", json::object());
    EXPECT_FALSE(out.resolved);
    EXPECT_NE(out.text().find("`state`"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("get_app_setting"), std::string::npos) << out.text();
    auto task = invoke("get_lesson_offline_status", {{"lessonId", "L"}});
    EXPECT_NE(task.text().find("`state`"), std::string::npos) << task.text();

    // greet needs no state and so still works; the surplus key is ignored, not refused.
    auto greeting = invoke("greet", {{"name", "Lan"}, {"extra", 1}});
    ASSERT_TRUE(greeting.resolved);
    EXPECT_EQ(greeting.value.get<std::string>().rfind("Hello, Lan! ", 0), 0u);
}

// A command with no body installed still answers. The text has two forms: the first two commands
// give it bare, while the lesson commands wrap it as a command error.
TEST_F(DispatcherTest, UnpluggedBodiesReplyAClearError) {
    auto exit = invoke("exit_app");
    EXPECT_EQ(exit.text(), "Command exit_app is not available in this build");
    auto login = invoke("load_login_remember");
    EXPECT_EQ(login.text(), "Command load_login_remember is not available in this build");
    auto download = invoke("download_lesson_assets", {{"lessonId", "L"}});
    EXPECT_EQ(download.text(),
              command_error("Command download_lesson_assets is not available in this build"));
    auto url = invoke("get_offline_bundle_entry_url", {{"lessonId", "L"}, {"itemId", "i"}});
    EXPECT_EQ(url.text(),
              command_error("Command get_offline_bundle_entry_url is not available in this build"));
}

TEST_F(DispatcherTest, PluggedBodiesReceiveTheDecodedArguments) {
    std::vector<std::optional<std::string>> filenames;
    hooks->get_offline_video_stream_url = [&](const veyo::app::CommandContext& ctx,
                                              const std::string& lesson, const std::string& asset,
                                              const std::optional<std::string>& filename) {
        EXPECT_TRUE(ctx.state);
        filenames.push_back(filename);
        return veyo::app::CommandResult(veyo::app::Reply{{"url", lesson + "/" + asset}});
    };
    auto absent = invoke("get_offline_video_stream_url", {{"lessonId", "L"}, {"assetId", "a"}});
    EXPECT_EQ(absent.value, (veyo::app::Reply{{"url", "L/a"}}));
    invoke("get_offline_video_stream_url",
           {{"lessonId", "L"}, {"assetId", "a"}, {"filename", nullptr}});
    invoke("get_offline_video_stream_url",
           {{"lessonId", "L"}, {"assetId", "a"}, {"filename", "v.mp4"}});
    // Absent and null both arrive as nullopt for this optional argument; a value of another type,
    // such as 5, is still refused.
    EXPECT_EQ(filenames,
              (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "v.mp4"}));

    std::optional<veyo::lesson::ManifestApiResponse> seen;
    hooks->process_lesson_manifest = [&](const veyo::app::CommandContext&,
                                         const veyo::lesson::ManifestApiResponse& response,
                                         const std::string& lesson) {
        seen = response;
        return veyo::app::CommandResult(veyo::app::Reply(lesson));
    };
    json response = {
        {"success", true},
        {"data",
         {{"manifest", {{"payload", "cA=="}, {"signature", "c2ln"}}}, {"expires_at", "E"}}}};
    auto processed =
        invoke("process_lesson_manifest", {{"manifestResponse", response}, {"lessonId", " L "}});
    // The body returns the id as it got it, so the spaces prove that ids are passed on untrimmed.
    EXPECT_EQ(processed.value, " L ");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->success);
    EXPECT_EQ(seen->data.manifest.payload, "cA==");

    // An async body answers from its task, through the same responder.
    hooks->read_offline_asset = [](veyo::app::CommandContext, std::string lesson, std::string asset,
                                   veyo::app::Responder responder) {
        responder.reject_text(
            veyo::app::internal_error("Asset not found in manifest: " + asset + "@" + lesson));
    };
    auto read = invoke("read_offline_asset", {{"lessonId", "L"}, {"assetId", "x"}});
    // x@L shows that asset and lesson arrived in their own places; swapped arguments would read
    // L@x.
    EXPECT_EQ(read.text(), command_error("Asset not found in manifest: x@L"));
}

// The transfer is held open while other commands run on this thread. If one of them waited for the
// download, the test would hang, as only a later line releases it.
TEST_F(DispatcherTest, ALongDownloadDelaysNoOtherCall) {
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    std::promise<veyo::app::Reply> download_reply;
    // The transfer runs on a thread of its own, as a real download does.
    hooks->download_lesson_assets = [finished](veyo::app::CommandContext, std::string lesson,
                                               veyo::app::Responder responder) {
        // Captures by value, because the hook returns at once and its parameters are gone while
        // the thread still waits.
        std::thread([finished, lesson, responder] {
            finished.wait();
            responder.resolve(veyo::app::Reply{{"lessonId", lesson}});
        }).detach();
    };
    // Both callbacks fill the same promise, so a refusal also ends the wait and shows up as a
    // wrong reply, not as a timeout.
    veyo::app::Responder responder(
        [&](veyo::app::Reply v) { download_reply.set_value(std::move(v)); },
        [&](veyo::app::Reply v) { download_reply.set_value(std::move(v)); });
    ASSERT_TRUE(veyo::app::dispatch_invoke("download_lesson_assets", json{{"lessonId", "L"}},
                                           context, responder));

    EXPECT_TRUE(invoke("set_app_setting", {{"key", "k"}, {"value", "v"}}).resolved);
    EXPECT_EQ(invoke("get_app_setting", {{"key", "k"}}).value, "v");
    EXPECT_TRUE(invoke("get_lesson_offline_status", {{"lessonId", "L"}}).resolved);
    EXPECT_FALSE(responder.answered());

    finish.set_value();
    auto reply = download_reply.get_future();
    // The limit turns a lost reply into a failure instead of an endless wait.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reply.get(), (veyo::app::Reply{{"lessonId", "L"}}));
}

TEST(CommandError, IsCompactJsonWithCodeFirst) {
    EXPECT_EQ(encode_command_error("internal_error", "DB lock poisoned"),
              R"({"code":"internal_error","message":"DB lock poisoned"})");
    // Quote, backslash, newline and tab must come out escaped. Backslashes in the raw string are
    // literal, so it shows the text just as it is sent.
    EXPECT_EQ(encode_command_error("manifest_save_failed", "a \"quoted\" \\ path\nnext\t"),
              R"({"code":"manifest_save_failed","message":"a \"quoted\" \\ path\nnext\t"})");
    EXPECT_EQ(encode_command_error("internal_error", "Manifest not stored — please download first"),
              "{\"code\":\"internal_error\",\"message\":\"Manifest not stored — please download "
              "first\"}");
    // A message that is not UTF-8 cannot be written as JSON: the bare text goes out.
    EXPECT_EQ(encode_command_error("internal_error", "bad \xff byte"), "bad \xff byte");
}

// Copies share one answered state: the copy resolves first, and the original's later reject and
// resolve are dropped. With a separate state for each copy, rejected would end at 1.
TEST(Responder, AnswersOnlyOnce) {
    int resolved = 0, rejected = 0;
    veyo::app::Responder responder([&](veyo::app::Reply) { ++resolved; },
                                   [&](veyo::app::Reply) { ++rejected; });
    veyo::app::Responder copy = responder;
    copy.resolve(1);
    responder.reject_text("late");
    responder.resolve(2);
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(rejected, 0);
    EXPECT_TRUE(responder.answered());
}

}  // namespace
