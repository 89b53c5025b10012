#include "platform/shell/bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veyo::shell {
namespace {

TEST(Bridge, SecretsAreFreshHex) {
    auto a = make_launch_secret();
    auto b = make_launch_secret();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Bridge, DecodesCallsWithTheRightSecretKeepingArgumentOrder) {
    const std::string secret(64, 'a');
    auto call = decode_bridge_message(
        R"({"secret":")" + secret +
            R"(","id":7,"cmd":"set_app_setting","args":{"zeta":1,"alpha":"x"}})",
        secret);
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "set_app_setting");
    EXPECT_EQ(call->args_json, R"({"zeta":1,"alpha":"x"})");

    auto no_args = decode_bridge_message(
        R"({"secret":")" + secret + R"(","id":9007199254740991,"cmd":"exit_app"})", secret);
    ASSERT_TRUE(no_args.ok());
    EXPECT_EQ(no_args->args_json, "{}");
}

TEST(Bridge, RefusesForgedOrMalformedMessagesWithTheAclText) {
    const std::string secret(64, 'a');
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"cmd":"exit_app","args":{}})", "Command exit_app not allowed by ACL"},
        {R"({"secret":"","cmd":"exit_app"})", "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + std::string(64, 'b') + R"(","cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + std::string(63, 'a') + R"(","cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":7,"cmd":"exit_app"})", "Command exit_app not allowed by ACL"},
        {"not json", "Command <unknown> not allowed by ACL"},
        {R"({"secret":")" + secret + R"(","id":1})", "Command <unknown> not allowed by ACL"},
        // A late answer finds its promise by the id: a call without a usable one is not
        // well formed.
        {R"({"secret":")" + secret + R"(","cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + secret + R"(","id":0,"cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + secret + R"(","id":-3,"cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + secret + R"(","id":1.5,"cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + secret + R"(","id":"1","cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
        {R"({"secret":")" + secret + R"(","id":9007199254740992,"cmd":"exit_app"})",
         "Command exit_app not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto r = decode_bridge_message(c.text, secret);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    // With no secret configured nothing passes.
    EXPECT_FALSE(decode_bridge_message(R"({"secret":"","cmd":"exit_app"})", "").ok());
}

// Arguments nested `levels` deep in all (the message's own object counts as one).
std::string nested_message(const std::string& secret, std::size_t levels) {
    const std::size_t inner = levels - 2;  // the message and its args object
    return R"({"secret":")" + secret + R"(","id":1,"cmd":"set_app_setting","args":{"value":)" +
           std::string(inner, '[') + std::string(inner, ']') + R"(,"key":"k"}})";
}

TEST(Bridge, RefusesMessagesNestedTooDeepInsteadOfOverflowingTheStack) {
    const std::string secret(64, 'a');
    // A few hundred thousand levels once overflowed the stack while the message was read.
    auto deep = decode_bridge_message(nested_message(secret, 200000), secret);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "Command set_app_setting not allowed by ACL");

    auto at_limit = decode_bridge_message(nested_message(secret, 128), secret);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_EQ(at_limit->args_json,
              R"({"value":)" + std::string(126, '[') + std::string(126, ']') + R"(,"key":"k"})");
    EXPECT_FALSE(decode_bridge_message(nested_message(secret, 129), secret).ok());
}

TEST(Bridge, EventRecordsCarryThePayloadAsData) {
    auto rec = nlohmann::json::parse(event_record("lesson-download-progress", 7,
                                                  R"({"lessonId":"a\"b</script>","progress":50})"));
    EXPECT_EQ(rec["event"], "lesson-download-progress");
    EXPECT_EQ(rec["id"], 7);
    EXPECT_EQ(rec["payload"]["lessonId"], "a\"b</script>");
    EXPECT_EQ(nlohmann::json::parse(event_record("app://request-exit", 1, "\"ctrl_c\""))["payload"],
              "ctrl_c");
}

TEST(Bridge, SubscriptionsHandOutIdsAndForgetThem) {
    Subscriptions subs;
    auto a = subs.listen("app://request-exit", "", 11);
    auto b = subs.listen("app://request-exit", "", 12);
    auto c = subs.listen("veyo://close-requested", "main", 13);
    EXPECT_NE(a, b);
    EXPECT_EQ(subs.listeners("app://request-exit").size(), 2u);
    EXPECT_TRUE(subs.has_listener("veyo://close-requested", "main"));
    EXPECT_FALSE(subs.has_listener("veyo://close-requested", "other"));
    EXPECT_TRUE(subs.unlisten("app://request-exit", a));
    EXPECT_FALSE(subs.unlisten("app://request-exit", a));
    EXPECT_FALSE(subs.unlisten("lesson-download-progress", b));
    ASSERT_EQ(subs.listeners("app://request-exit").size(), 1u);
    EXPECT_EQ(subs.listeners("app://request-exit")[0].handler, 12u);
    EXPECT_TRUE(subs.unlisten("veyo://close-requested", c));
    EXPECT_FALSE(subs.has_listener("veyo://close-requested", "main"));

    // A new document: nothing of the old one is left, and no id comes round again.
    subs.listen("veyo://close-requested", "main", 1);
    subs.clear();
    EXPECT_TRUE(subs.listeners("app://request-exit").empty());
    EXPECT_FALSE(subs.has_listener("veyo://close-requested", "main"));
    EXPECT_GT(subs.listen("app://request-exit", "", 1), c + 1);
}

}  // namespace
}  // namespace veyo::shell
