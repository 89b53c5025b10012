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

std::string invalid(const std::string& key, const std::string& command, const std::string& why) {
    return "invalid args `" + key + "` for command `" + command + "`: " + why;
}
std::string missing(const std::string& key, const std::string& command) {
    return invalid(key, command, "command " + command + " missing required key " + key);
}

TEST_F(DispatcherTest, MalformedArgumentsAreRefusedWithTheBridgeTexts) {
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
        // The manifest's reader: long texts are cut in its refusals.
        {"migrate_app_settings",
         {{"entries", std::string(100, 'x')}},
         invalid("entries", "migrate_app_settings",
                 "invalid type: string \"" + std::string(64, 'x') + "\"..., expected a sequence")},
        {"migrate_app_settings",
         {{"entries", json::array({json::array({"a", "1"}), json::array({"b"})})}},
         invalid("entries", "migrate_app_settings",
                 "invalid length 1, expected struct CatalogCacheEntryInput with 2 elements")},
        {"migrate_app_settings",
         {{"entries", json::array({json::array({"a", "1", "2"})})}},
         invalid("entries", "migrate_app_settings",
                 "invalid length 3, expected struct CatalogCacheEntryInput with 2 elements")},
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
        EXPECT_TRUE(out.handled);
        EXPECT_FALSE(out.resolved);
        EXPECT_EQ(out.text(), c.text);
    }
    // Refused migrations stored nothing, not even their good entries.
    EXPECT_EQ(invoke("get_app_setting", {{"key", "a"}}).value, nullptr);
}

TEST_F(DispatcherTest, BadManifestResponseIsRefusedWithTheReadersReason) {
    auto out = invoke("process_lesson_manifest", {{"manifestResponse", 5}, {"lessonId", "L"}});
    const std::string prefix =
        "invalid args `manifestResponse` for command `process_lesson_manifest`: ";
    EXPECT_EQ(out.text().rfind(prefix, 0), 0u) << out.text();
    EXPECT_GT(out.text().size(), prefix.size());
}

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
        EXPECT_EQ(out.text().find("missing required key"), std::string::npos) << out.text();
    }
    // Readable text goes on as usual; a name outside the table stays the shell's.
    EXPECT_TRUE(call_json(context, "set_app_setting", R"({"key":"k","value":"v"})").resolved);
    EXPECT_EQ(call_json(context, "get_app_setting", R"({"key":"k"})").value, "v");
    EXPECT_FALSE(call_json(context, "no_such_command", "{").handled);
}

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
    for (const char* name :
         {"Get_app_setting", "get_app_setting ", "get_app_settings", "", "GREET"}) {
        auto out = invoke(name, {{"key", "k"}});
        EXPECT_FALSE(out.handled) << name;
        EXPECT_FALSE(out.answered) << name;
    }
    EXPECT_NE(context.commands->find("read_offline_asset"), nullptr);
}

TEST_F(DispatcherTest, CommandsNeedingStateAreRefusedUntilItIsRegistered) {
    context.state.reset();
    auto out = invoke("get_app_setting", json::object());
    EXPECT_FALSE(out.resolved);
    EXPECT_NE(out.text().find("`state`"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("get_app_setting"), std::string::npos) << out.text();
    auto task = invoke("get_lesson_offline_status", {{"lessonId", "L"}});
    EXPECT_NE(task.text().find("`state`"), std::string::npos) << task.text();

    auto greeting = invoke("greet", {{"name", "Lan"}, {"extra", 1}});
    ASSERT_TRUE(greeting.resolved);
    EXPECT_EQ(greeting.value.get<std::string>().rfind("Hello, Lan! ", 0), 0u);
}

TEST_F(DispatcherTest, DecodedArgumentsReachTheBodies) {
    // A refusal by the body (a CommandError), not by the decoding: the arguments passed.
    const json base = {{"lessonId", "L"}, {"assetId", "a"}};
    json with_null = base, with_name = base;
    with_null["filename"] = nullptr;
    with_name["filename"] = "v.mp4";
    for (const json& args : {base, with_null, with_name}) {
        auto out = invoke("get_offline_video_stream_url", args);
        EXPECT_FALSE(out.resolved) << args.dump();
        EXPECT_EQ(out.text().rfind(R"({"code":"internal_error")", 0), 0u) << out.text();
    }
    json response = {
        {"success", true},
        {"data",
         {{"manifest", {{"payload", "cA=="}, {"signature", "c2ln"}}}, {"expires_at", "E"}}}};
    auto processed =
        invoke("process_lesson_manifest", {{"manifestResponse", response}, {"lessonId", " L "}});
    EXPECT_EQ(processed.text().rfind(R"({"code":"manifest_verify_failed")", 0), 0u)
        << processed.text();

    // An async body answers from its task, through the same responder.
    auto read = invoke("read_offline_asset", {{"lessonId", "L"}, {"assetId", "x"}});
    EXPECT_FALSE(read.resolved);
    EXPECT_EQ(read.text().rfind(R"({"code":"internal_error")", 0), 0u) << read.text();
}

TEST_F(DispatcherTest, LoginCommandsAreRefusedUntilTheirStoreIsRegistered) {
    EXPECT_TRUE(invoke("load_login_remember").resolved);
    context.login.reset();
    auto out = invoke("load_login_remember");
    EXPECT_FALSE(out.resolved);
    EXPECT_NE(out.text().find("`login`"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("load_login_remember"), std::string::npos) << out.text();
}

TEST(CommandTable, ANameIsRegisteredOnceWithOneBody) {
    veyo::app::CommandTable table;
    auto body = [](const veyo::app::CommandContext&, const veyo::app::Args&) {
        return veyo::app::CommandResult(veyo::app::Reply(nullptr));
    };
    table.add({.name = "one", .run = body});
    EXPECT_THROW(table.add({.name = "one", .run = body}), std::logic_error);
    EXPECT_THROW(table.add({.name = "none"}), std::logic_error);
    EXPECT_NE(table.find("one"), nullptr);
    EXPECT_EQ(table.find("One"), nullptr);
    // The program's table holds every command of the page once.
    EXPECT_NE(veyo::app::app_command_table()->find("greet"), nullptr);
}

// A download that takes minutes: answers only when the test lets it.
std::shared_future<void> slow_download_finished;

TEST_F(DispatcherTest, ALongDownloadDelaysNoOtherCall) {
    std::promise<void> finish;
    slow_download_finished = finish.get_future().share();
    auto table = std::make_shared<veyo::app::CommandTable>(*veyo::app::app_command_table());
    // The transfer runs on a thread of its own, as a real download does.
    table->add({.name = "slow_download",
                .takes_state = true,
                .args = {{"lessonId"}},
                .spawn = [](veyo::app::CommandContext, veyo::app::Args args,
                            veyo::app::Responder responder) {
                    std::thread([lesson = veyo::app::text_arg(args, 0), responder] {
                        slow_download_finished.wait();
                        responder.resolve(veyo::app::Reply{{"lessonId", lesson}});
                    }).detach();
                }});
    context.commands = table;
    std::promise<veyo::app::Reply> download_reply;
    veyo::app::Responder responder(
        [&](veyo::app::Reply v) { download_reply.set_value(std::move(v)); },
        [&](veyo::app::Reply v) { download_reply.set_value(std::move(v)); });
    ASSERT_TRUE(
        veyo::app::dispatch_invoke("slow_download", json{{"lessonId", "L"}}, context, responder));

    EXPECT_TRUE(invoke("set_app_setting", {{"key", "k"}, {"value", "v"}}).resolved);
    EXPECT_EQ(invoke("get_app_setting", {{"key", "k"}}).value, "v");
    EXPECT_TRUE(invoke("get_lesson_offline_status", {{"lessonId", "L"}}).resolved);
    EXPECT_FALSE(responder.answered());

    finish.set_value();
    auto reply = download_reply.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reply.get(), (veyo::app::Reply{{"lessonId", "L"}}));
}

TEST(CommandError, IsCompactJsonWithCodeFirst) {
    EXPECT_EQ(encode_command_error("internal_error", "DB lock poisoned"),
              R"({"code":"internal_error","message":"DB lock poisoned"})");
    EXPECT_EQ(encode_command_error("manifest_save_failed", "a \"quoted\" \\ path\nnext\t"),
              R"({"code":"manifest_save_failed","message":"a \"quoted\" \\ path\nnext\t"})");
    EXPECT_EQ(encode_command_error("internal_error", "Manifest not stored — please download first"),
              "{\"code\":\"internal_error\",\"message\":\"Manifest not stored — please download "
              "first\"}");
    // A message that is not UTF-8 cannot be written as JSON: the bare text goes out.
    EXPECT_EQ(encode_command_error("internal_error", "bad \xff byte"), "bad \xff byte");
}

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
