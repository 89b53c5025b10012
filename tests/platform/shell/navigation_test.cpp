#include "platform/shell/navigation.h"

#include <gtest/gtest.h>

#include "platform/shell/config.h"

namespace veyo::shell {
namespace {

const std::vector<std::string> kOrigins = {kAppOrigin};

TEST(Navigation, OnlyTheAppOriginMayBeTheTopDocument) {
    for (const char* uri : {"veyo-app://localhost/", "veyo-app://localhost/home?x=1#y"})
        EXPECT_TRUE(may_be_top_document(uri, kOrigins)) << uri;
    for (const char* uri :
         {"about:blank", "about:srcdoc", "veyo-app://localhost:1/", "veyo-app://other/",
          "http://127.0.0.1:4000/b/t/index.html", "https://orvane.vn/", "data:text/html,x",
          "blob:veyo-app://localhost/0b1c", "file:///etc/passwd", "", "veyo-app:localhost"})
        EXPECT_FALSE(may_be_top_document(uri, kOrigins)) << uri;
}

// The offline server's origin, and the stand-in's by both names.
const std::vector<std::string> kLoopback = {"http://127.0.0.1:4000", "http://127.0.0.1:8787",
                                            "http://localhost:8787"};

TEST(Navigation, FramesMayLoadLessonsAndWebPagesButNeverAnEmptyPage) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"veyo-app://localhost/viewer", true},
        {"http://127.0.0.1:4000/b/tok/index.html", true},
        {"veyo-offline://localhost/b/tok/index.html", true},
        {"https://orvane.vn/guide", true},
        {"about:srcdoc", true},
        {"blob:http://127.0.0.1:4000/0b1c", true},
        {"data:text/html,x", true},
        // The top frame could be asking: an empty page would leave the user stuck.
        {"about:blank", false},
        {"about:blank#x", false},
        {"about:blank?x", false},
        {"ABOUT:BLANK", false},
        {"http://evil.example/", false},
        {"file:///etc/passwd", false},
        {"file://localhost/etc/passwd", false},
        {"asset://localhost/home/u/.local/share/x.png", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_navigate(c.uri, kOrigins, kLoopback), c.allowed) << c.uri;
}

// Loopback only at the origins the window names: the program's own offline server, and
// the stand-in in a development build. Any other port is another program's.
TEST(Navigation, LoopbackOnlyAtTheNamedOrigins) {
    const std::vector<std::string> release = {"http://127.0.0.1:4000"};
    struct Case {
        const char* uri;
        bool dev;
        bool release;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4000/b/tok/index.html", true, true},
        {"http://127.0.0.1:4000", true, true},
        {"http://127.0.0.1:04000/t/x", true, true},
        // The offline server listens on 127.0.0.1 only: "localhost" may be ::1.
        {"http://localhost:4000/", false, false},
        {"http://127.0.0.1:8787/cdn/files/a.png", true, false},
        {"http://localhost:8787/", true, false},
        {"http://127.0.0.1:4001/", false, false},
        {"http://127.0.0.1:631/", false, false},
        {"http://localhost:3000/", false, false},
        {"http://127.0.0.1/", false, false},
        {"http://localhost/", false, false},
        {"http://127.0.0.2:4000/", false, false},
        {"http://[::1]:4000/", false, false},
        {"http://0.0.0.0:4000/", false, false},
        {"http://veyo-offline.localhost/", false, false},
        {"https://127.0.0.1:631/", false, false},
        {"https://localhost:631/", false, false},
        {"https://printer.localhost/", false, false},
        {"https://[::1]:631/", false, false},
        {"https://[::ffff:7f00:1]/", false, false},
        {"https://0.0.0.0/", false, false},
        {"https://127.0.0.1:8787/", false, false},
        {"https://127.example.vn/", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_navigate(c.uri, kOrigins, kLoopback), c.dev) << "dev: " << c.uri;
        EXPECT_EQ(may_navigate(c.uri, kOrigins, release), c.release) << "release: " << c.uri;
    }
    // Before the offline server listens there is no loopback at all in a release.
    EXPECT_FALSE(may_navigate("http://127.0.0.1:4000/", kOrigins, {}));
}

// A frame at the top document's origin shares it, and with it the page interface. Frames
// are for lessons and web pages only.
TEST(Navigation, NoFrameHoldsTheAppsOwnOrigin) {
    const std::vector<std::string> dev = {kAppOrigin, "http://localhost:5173"};
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"veyo-app://localhost/", false},
        {"veyo-app://localhost/home?view=settings", false},
        {"veyo-app://localhost/index.html#x", false},
        // The scheme serves the app under any host.
        {"veyo-app://other/", false},
        {"veyo-app://u@localhost/", false},
        {"blob:veyo-app://localhost/0b1c-22", false},
        // A development server that serves the page.
        {"http://localhost:5173/", false},
        {"blob:http://localhost:5173/0b1c", false},
        {"http://127.0.0.1:4000/b/tok/index.html", true},
        {"veyo-offline://localhost/b/tok/index.html", true},
        {"https://orvane.vn/guide", true},
        {"http://localhost:5174/", true},
        {"data:text/html,x", true},
        {"about:srcdoc", true},
        {"blob:http://127.0.0.1:4000/0b1c", true},
        {"veyo-apps://localhost/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_be_frame_document(c.uri, dev), c.allowed) << c.uri;
    // The same origin is fine for the top document.
    EXPECT_TRUE(WindowPolicy(dev, {}, {}).top_document("veyo-app://localhost/home"));
    EXPECT_FALSE(WindowPolicy(dev, {}, {}).frame_document("veyo-app://localhost/home"));
    EXPECT_FALSE(WindowPolicy(dev, {}, {}).frame_document(nullptr));
}

Scope opener_scope(const PermissionTable& table) {
    return command_scope(table, "plugin:opener|open_url", Caller{"main", "main", true});
}

TEST(Navigation, TheOpenerKeepsToWebMailAndPhoneWithTheBuiltInPermissions) {
    auto table = built_in_permission_table();
    ASSERT_TRUE(table.ok()) << table.error();
    const Scope scope = opener_scope(*table);
    for (const char* url : {"https://orvane.vn/help", "http://orvane.vn/", "mailto:hotro@orvane.vn",
                            "tel:+84912345678"})
        EXPECT_TRUE(opener_may_open(scope, url)) << url;
    // A host in a file URL gets past the URL parser, so both checks below must hold it.
    for (const char* url :
         {"file://localhost/etc/passwd", "file:///etc/passwd", "javascript:alert(1)",
          "ftp://x.example/", "smb://server/share", "veyo-app://localhost/"})
        EXPECT_FALSE(opener_may_open(scope, url)) << url;
    // The permission data alone refuses a file URL, whatever the scheme check lets by.
    EXPECT_FALSE(url_in_scope(scope.allow, scope.deny, "file://localhost/etc/passwd"));
}

TEST(Navigation, TheOpenerRefusesOtherSchemesEvenWhenThePermissionsAdmitThem) {
    auto table = build_permission_table(
        R"({"plugins": {"opener": {"commands": ["open_url"],
              "permissions": [{"identifier": "allow-everything",
                               "scope": {"allow": [{"url": "file://*"}, {"url": "smb://*"},
                                                   {"url": "https://*"}]}}],
              "default": ["allow-open-url", "allow-everything"]}}})",
        {}, {R"({"windows": ["main"], "permissions": ["opener:default"]})"}, {});
    ASSERT_TRUE(table.ok()) << table.error();
    const Scope scope = opener_scope(*table);
    ASSERT_TRUE(url_in_scope(scope.allow, scope.deny, "file://localhost/etc/passwd"));
    EXPECT_FALSE(opener_may_open(scope, "file://localhost/etc/passwd"));
    EXPECT_FALSE(opener_may_open(scope, "smb://server/share"));
    EXPECT_TRUE(opener_may_open(scope, "https://orvane.vn/"));
    // And the scope still decides for the schemes the opener knows.
    EXPECT_FALSE(opener_may_open(scope, "mailto:hotro@orvane.vn"));
}

}  // namespace
}  // namespace veyo::shell
