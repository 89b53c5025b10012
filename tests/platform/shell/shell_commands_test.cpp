/*
 * Pins down three parts of the shell: how a page's command and its JSON arguments are decoded,
 * which content type a path gets, and which addresses a window may show or hand on. Decoded calls
 * are flattened to one line of text by describe, so a table of strings can cover successes and
 * refusals alike. The policy test runs in order on one object, because a loopback origin added
 * halfway changes the later answers.
 */
#include "platform/shell/shell_commands.h"

#include <gtest/gtest.h>

#include "platform/shell/mime_types.h"
#include "platform/shell/navigation.h"

namespace veyo::shell {
namespace {

// What a decoded call comes to, as text: the refusal, or the call's fields.
std::string describe(std::string_view command, std::string_view args) {
    // The result has two layers. An empty outer value means the command is not offered at all,
    // while an inner error means it is known but its arguments were refused. The variant may be
    // read only after both checks have passed.
    auto decoded = decode_shell_command(command, args);
    if (!decoded) return "not offered";
    if (!*decoded) return "refused: " + decoded->error();
    return std::visit(
        [](const auto& call) -> std::string {
            using Call = std::decay_t<decltype(call)>;
            // The branches must be if constexpr, since each call type has its own fields and an
            // ordinary if would have to compile every branch for every type. The last else takes
            // whatever type remains and reads its url, so a new call type without that field stops
            // the build here.
            if constexpr (std::is_same_v<Call, ListenCall>)
                return "listen " + call.event + " [" + call.target + "] " +
                       std::to_string(call.handler);
            else if constexpr (std::is_same_v<Call, UnlistenCall>)
                return "unlisten " + call.event.value_or("-") + " " + std::to_string(call.event_id);
            else if constexpr (std::is_same_v<Call, EmitCall>)
                return "emit " + call.event + " " + call.payload_json;
            else if constexpr (std::is_same_v<Call, WindowCall>)
                return "window " + call.op + (call.value ? " true" : " false");
            else if constexpr (std::is_same_v<Call, FetchCall>)
                return "fetch " + call.request.method + " " + call.request.url + " " +
                       std::to_string(call.request.body.size());
            else
                return "open " + call.url;
        },
        decoded->value());
}

// Rows also fix what happens to absent or mistyped fields. For unlisten, {"event":5} is accepted:
// the number is no string, so the event is absent and prints as "-", and the absent eventId
// becomes 0. For listen, a handler of -1 is refused just like a missing one. In the fetch row,
// "AAE=" is base64 for the two bytes 0 and 1, hence the body size 2 at the end of the expected
// text.
TEST(ShellCommands, DecodeTable) {
    const struct {
        // Passed on as raw text, so a row can hold input that is not JSON at all.
        const char* command;
        const char* args;
        const char* expected;
    } cases[] = {
        {"plugin:event|listen", R"({"event":"e","handler":7})", "listen e [] 7"},
        {"plugin:event|listen", R"({"event":"e","handler":7,"target":"main"})",
         "listen e [main] 7"},
        {"plugin:event|listen", R"({"event":"e"})",
         "refused: invalid args for command listen: needs `event` and `handler`"},
        {"plugin:event|listen", R"({"event":"e","handler":-1})",
         "refused: invalid args for command listen: needs `event` and `handler`"},
        {"plugin:event|listen", "not json",
         "refused: invalid args for command listen: needs `event` and `handler`"},
        {"plugin:event|unlisten", R"({"event":"e","eventId":3})", "unlisten e 3"},
        {"plugin:event|unlisten", R"({"event":5})", "unlisten - 0"},
        {"plugin:event|emit", R"({"event":"e","payload":{"a":[1]}})", R"(emit e {"a":[1]})"},
        {"plugin:event|emit_to", R"({"event":"e"})", "emit e null"},
        {"plugin:event|emit", "{}", "refused: invalid args for command emit: needs `event`"},
        {"plugin:window|set_fullscreen", R"({"value":true})", "window set_fullscreen true"},
        {"plugin:window|set_fullscreen", R"({"value":"yes"})", "window set_fullscreen false"},
        {"plugin:window|close", R"({"label":"main"})", "window close false"},
        {"plugin:window|close", R"({"label":"other"})", "refused: window not found"},
        {"plugin:window|close", R"({"label":1})", "refused: window not found"},
        {"plugin:window|set_title", "{}", "not offered"},
        {"plugin:http|fetch", R"({"url":"https://a.vn/x","method":"POST","body":"AAE=",
          "bodyEncoding":"base64"})",
         "fetch POST https://a.vn/x 2"},
        {"plugin:http|fetch", R"({"url":"https://a.vn/","body":"%%","bodyEncoding":"base64"})",
         "refused: invalid args for command fetch: body is not base64"},
        {"plugin:http|fetch", R"({"url":"https://a.vn/","method":"trace"})",
         "refused: invalid args for command fetch: method trace is not allowed"},
        {"plugin:opener|open_url", R"({"url":"https://a.vn/"})", "open https://a.vn/"},
        {"plugin:opener|open_url", "{}", "open "},
        {"plugin:dialog|open", "{}", "not offered"},
    };
    // EXPECT lets the loop go on after a mismatch, and the command and arguments printed with it
    // identify the row.
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.command, c.args), c.expected) << c.command << " " << c.args;
}

TEST(MimeTypes, ByExtensionElseOctetStream) {
    EXPECT_EQ(mime_type_for("/assets/index-1.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type_for("/f/a.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_for("/f/a.woff"), "font/woff");
    EXPECT_EQ(mime_type_for("/v.webm"), "video/webm");
    // Upper-case .PNG gets the same fallback as a path with no extension.
    EXPECT_EQ(mime_type_for("/a.PNG"), "application/octet-stream");
    EXPECT_EQ(mime_type_for("/noext"), "application/octet-stream");
}

// Follows one policy through its three questions: what may be the top document, where a page may
// navigate, and what may open outside the window.
TEST(WindowPolicy, OneCheckForEveryDecision) {
    auto https = parse_url_pattern("https://*");
    // The pattern is dereferenced below, so the test has to stop here if it did not parse.
    ASSERT_TRUE(https);
    // The first list holds the app's own origin, the second a loopback origin that navigation
    // accepts, and the scope allows any https address and denies none.
    WindowPolicy policy({"veyo-app://localhost"}, {"http://127.0.0.1:8787"}, Scope{{*https}, {}});
    EXPECT_TRUE(policy.top_document("veyo-app://localhost/home"));
    // A null address is accepted as an argument and answered with a refusal, here and for
    // navigation.
    EXPECT_FALSE(policy.top_document(nullptr));
    // The same https address is refused as top document and accepted for navigation, so the scope
    // widens only the latter.
    EXPECT_FALSE(policy.top_document("https://a.vn/"));
    EXPECT_TRUE(policy.navigation("https://a.vn/"));
    EXPECT_FALSE(policy.navigation(nullptr));
    EXPECT_FALSE(policy.navigation("about:blank"));
    EXPECT_TRUE(policy.navigation("http://127.0.0.1:8787/"));
    // Port 4000 is refused here and accepted once its origin has been added, so this check has to
    // stay above the allow_loopback_origin call.
    EXPECT_FALSE(policy.navigation("http://127.0.0.1:4000/"));
    policy.allow_loopback_origin("http://127.0.0.1:4000");
    EXPECT_TRUE(policy.navigation("http://127.0.0.1:4000/"));
    // The added origin counts with its exact port: 4000 passes and 4001 does not.
    EXPECT_FALSE(policy.navigation("http://127.0.0.1:4001/"));
    // Adding a loopback origin opens navigation only. It does not make that origin acceptable as
    // top document.
    EXPECT_FALSE(policy.top_document("http://127.0.0.1:4000/"));
    EXPECT_TRUE(policy.open_new_window_externally("https://a.vn/", true));
    // Being in scope is not enough: the same address is turned down when the second argument is
    // false.
    EXPECT_FALSE(policy.open_new_window_externally("https://a.vn/", false));
    // With the flag true the scope still decides, and it holds https only, so http and file
    // addresses are refused.
    EXPECT_FALSE(policy.open_new_window_externally("http://a.vn/", true));
    EXPECT_FALSE(policy.open_new_window_externally("file:///etc/passwd", true));
}

}  // namespace
}  // namespace veyo::shell
