/*
 * Checks how plugin data and capabilities are resolved into a table from command to grants, and
 * how that table answers a caller. check_command decides whether a window may call a command at
 * all; command_scope then gives the URL patterns that url_in_scope tests, with allow and deny kept
 * apart. The first tests pin the built-in table, so a change to the permission data shows up here.
 * The later ones build small tables from inline JSON to try scopes, denials and broken input.
 */
#include "platform/shell/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace veyo::shell {
namespace {

// Takes the place of "$FETCH_ALLOW_LIST" in the capability of the scope test.
const std::vector<std::string> kAllow = {"https://api.example.vn/**", "https://*.example.vn/**"};

PermissionTable built_in() {
    auto t = built_in_permission_table();
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
    // On failure the tests go on with an empty table instead of reading a value that isn't there.
    return t.ok() ? std::move(*t) : PermissionTable{};
}

// The last value must be true for grants that are local_only: the same caller with false is
// refused below.
const Caller kMain{"main", "main", true};

TEST(PermissionTable, ResolvesTheCapabilityIntoTheFixedCommandTable) {
    auto table = built_in();
    // The 136 are the 24 app commands and 112 plugin commands counted below; adding or removing a
    // command changes both sums.
    EXPECT_EQ(table.commands.size(), 136u);
    std::map<std::string, int> per_plugin;
    int app = 0;
    for (const auto& [key, grants] : table.commands) {
        if (key.starts_with("plugin:")) {
            // Skips the 7 characters of "plugin:" and stops before the bar: "plugin:window|show"
            // gives "window".
            per_plugin[key.substr(7, key.find('|') - 7)]++;
        } else {
            ++app;
        }
        // These three are granted by two permissions, and each grant is kept rather than merged.
        const bool twice = key == "plugin:window|is_fullscreen" ||
                           key == "plugin:window|is_maximized" || key == "plugin:window|is_visible";
        EXPECT_EQ(grants.size(), twice ? 2u : 1u) << key;
        for (const auto& g : grants) {
            EXPECT_TRUE(g.local_only);
            EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
            EXPECT_TRUE(g.webviews.empty());
        }
    }
    EXPECT_EQ(app, 24);
    std::map<std::string, int> want = {
        {"app", 8},  {"event", 4},     {"http", 5},  {"image", 5},   {"menu", 22},  {"opener", 2},
        {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 41}};
    // Comparing whole maps also catches a plugin that shouldn't be there.
    EXPECT_EQ(per_plugin, want);
}

TEST(PermissionTable, AllowsWhatThePageCallsAndRefusesTheRest) {
    auto table = built_in();
    for (const char* cmd :
         {"get_app_setting", "exit_app", "launch_elapsed_ms", "save_login_remember",
          "process_lesson_manifest", "plugin:window|show", "plugin:window|set_focus",
          "plugin:window|set_fullscreen", "plugin:window|set_simple_fullscreen",
          "plugin:window|is_fullscreen", "plugin:window|is_visible",
          "plugin:window|set_minimizable", "plugin:window|minimize", "plugin:window|destroy",
          "plugin:event|listen", "plugin:event|unlisten", "plugin:http|fetch",
          "plugin:opener|open_url"}) {
        EXPECT_TRUE(check_command(table, cmd, kMain).ok()) << cmd;
    }
    struct Case {
        const char* command;
        Caller caller;
    };
    // Names are case-sensitive, so Exit_app is refused. The last two cases ask for a granted
    // command, but from another window and from a caller that isn't local.
    for (const Case& c :
         {Case{"plugin:window|set_title", kMain}, Case{"plugin:window|hide", kMain},
          Case{"plugin:opener|open_path", kMain}, Case{"greet", kMain}, Case{"Exit_app", kMain},
          Case{"exit_app", Caller{"second", "second", true}},
          Case{"exit_app", Caller{"main", "main", false}}}) {
        auto r = check_command(table, c.command, c.caller);
        ASSERT_FALSE(r.ok()) << c.command;
        // The text is the same for an unknown command, a wrong window and a caller that isn't
        // local.
        EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
}

TEST(PermissionTable, ScopesFetchByTheAllowListAndTheOpenerByItsUrls) {
    auto t = build_permission_table(
        R"({"plugins": {
              "http": {"commands": ["fetch", "fetch_cancel"], "default": ["allow-fetch", "allow-fetch-cancel"]},
              "opener": {"commands": ["open_url", "open_path"],
                         "permissions": [{"identifier": "allow-default-urls",
                                          "scope": {"allow": [{"url": "mailto:*"}, {"url": "https://*"}]}}],
                         "default": ["allow-open-url", "allow-default-urls"]}}})",
        {}, {R"({"windows": ["main"], "permissions": [
                 {"identifier": "http:default", "allow": "$FETCH_ALLOW_LIST"}, "opener:default"]})"},
        kAllow);
    ASSERT_TRUE(t.ok()) << t.error();
    // Both commands come from the one http:default entry, yet each gets a scope number of its own.
    EXPECT_EQ(t->commands.at("plugin:http|fetch").at(0).scope, 1);
    EXPECT_EQ(t->commands.at("plugin:http|fetch_cancel").at(0).scope, 2);
    auto fetch = command_scope(*t, "plugin:http|fetch", kMain);
    EXPECT_TRUE(url_in_scope(fetch.allow, fetch.deny, "https://api.example.vn/api/v1/x?y=1"));
    EXPECT_TRUE(url_in_scope(fetch.allow, fetch.deny, "https://cdn.example.vn/a.png"));
    EXPECT_FALSE(url_in_scope(fetch.allow, fetch.deny, "http://api.example.vn/api/v1/x"));
    // The allowed name stands at the front of this host, but the domain is evil.com.
    EXPECT_FALSE(url_in_scope(fetch.allow, fetch.deny, "https://example.vn.evil.com/"));
    // allow-default-urls names no command; its URLs still reach open_url, which is granted by
    // allow-open-url.
    auto open = command_scope(*t, "plugin:opener|open_url", kMain);
    EXPECT_TRUE(url_in_scope(open.allow, open.deny, "mailto:hotro@orvane.vn"));
    EXPECT_TRUE(url_in_scope(open.allow, open.deny, "https://orvane.vn/help"));
    EXPECT_FALSE(url_in_scope(open.allow, open.deny, "file:///etc/passwd"));
    EXPECT_FALSE(url_in_scope(open.allow, open.deny, "javascript:alert(1)"));
}

TEST(PermissionTable, DeniedCommandsAndBrokenDataAreRefused) {
    // "core" puts core: before the permission names, while the command keys stay
    // plugin:window|show. No allow- or deny- permission is declared here: they follow from the
    // command names.
    const char* plugins = R"({"plugins": {"window": {"core": true, "commands": ["show", "hide"],
                                                    "default": ["allow-show", "allow-hide"]}}})";
    auto t = build_permission_table(plugins, {}, {R"({"windows": ["main"], "permissions":
                                        ["core:window:default", "core:window:deny-hide"]})"},
                                    {});
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_TRUE(check_command(*t, "plugin:window|show", kMain).ok());
    // The default set allows hide too, so this shows that a denial wins over a grant.
    EXPECT_FALSE(check_command(*t, "plugin:window|hide", kMain).ok());

    // One bad entry fails the whole build; it isn't skipped to leave a smaller table.
    for (const char* cap :
         {R"({"windows": ["main"], "permissions": ["core:window:allow-nothing"]})",
          R"({"windows": ["main"], "permissions": ["nope:default"]})",
          R"({"windows": ["main"], "permissions": [{"no": "identifier"}]})", "not json"}) {
        EXPECT_FALSE(build_permission_table(plugins, {}, {cap}, {}).ok()) << cap;
    }
}

}  // namespace
}  // namespace veyo::shell
