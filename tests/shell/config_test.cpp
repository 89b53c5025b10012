/*
 * Covers the shell's configuration helpers: the content security policy text, the mapping from
 * page paths to bundled files, the limits on which asset files may be read, the script handed to
 * pages, and the assembled app context. Each test builds its own input. Only the asset test
 * touches the disk, as links and ".." steps need real folders to resolve.
 */
#include "platform/shell/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace veyo::shell {
namespace {

namespace fs = std::filesystem;

TEST(Config, PolicyHasTheDirectivesInOrder) {
    auto csp = content_security_policy(
        {"https://api.x.vn", "https://*.x.vn", "https://c.y.com", "https://*.y.com"});
    // Position 0 ties the policy to this opening text and its order. The text ends at "media-src
    // ", so the sources of that directive are left open.
    EXPECT_EQ(csp.find("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                       "img-src 'self' asset: https://asset.localhost veyo-offline: "
                       "http://veyo-offline.localhost blob: data: https: http://127.0.0.1:* "
                       "http://localhost:*; media-src "),
              0u);
    // The leading "; " shows that connect-src starts a directive of its own. The four hosts passed
    // in have to appear together and in the given order, after the app's own schemes.
    EXPECT_NE(csp.find("; connect-src 'self' ipc: http://ipc.localhost veyo-offline: "
                       "http://veyo-offline.localhost https://api.x.vn https://*.x.vn "
                       "https://c.y.com https://*.y.com https: wss: ws://127.0.0.1:* "
                       "ws://localhost:* http://127.0.0.1:* http://localhost:*"),
              std::string::npos);
    // A space after 'self' would mean that a second script source follows. With 'self' alone, a
    // semicolon comes next.
    EXPECT_EQ(csp.find("script-src 'self' "), std::string::npos) << "no other script source";
}

// The query is dropped before the lookup, so "/assets/a.js?v=1" finds "/assets/a.js". Router paths
// with no file get the index page, while a missing script gets nothing, so a script request is not
// answered with HTML.
TEST(Config, RouterPathsFallBackToIndex) {
    auto has = [](const std::string& p) { return p == "/index.html" || p == "/assets/a.js"; };
    EXPECT_EQ(frontend_file_for("/", has), "/index.html");
    EXPECT_EQ(frontend_file_for("/assets/a.js?v=1", has), "/assets/a.js");
    EXPECT_EQ(frontend_file_for("/menu-info/42", has), "/index.html");
    EXPECT_EQ(frontend_file_for("/home?tab=x", has), "/index.html");
    EXPECT_EQ(frontend_file_for("/assets/missing.js", has), std::nullopt);
}

TEST(Config, AssetScopeKeepsToItsRoots) {
    fs::path base = fs::temp_directory_path() / ("veyo-scope-" + std::to_string(getpid()));
    fs::create_directories(base / "root" / "sub");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root" / "sub" / "a.png") << "x";
    std::ofstream(base / "outside" / "secret.txt") << "x";
    // The link sits inside the root but its target does not, so comparing the path text alone
    // would let it through.
    fs::create_symlink(base / "outside" / "secret.txt", base / "root" / "link.txt");
    std::vector<fs::path> roots{base / "root"};

    EXPECT_TRUE(asset_file_in_scope((base / "root/sub/a.png").string(), roots));
    // These cover a plain outside path, two that climb out with "..", the link, a missing file, a
    // folder and a relative path. Being under the root is thus not enough: the path must also be
    // absolute and name an existing file.
    for (const fs::path& p :
         {base / "outside/secret.txt", base / "root/../outside/secret.txt",
          base / "root/sub/../../outside/secret.txt", base / "root/link.txt",
          base / "root/missing.png", base / "root/sub", fs::path("relative/a")}) {
        EXPECT_FALSE(asset_file_in_scope(p.string(), roots)) << p;
    }
    // A sibling whose name starts like the root is not under it.
    fs::create_directories(base / "rootx");
    std::ofstream(base / "rootx" / "b.png") << "x";
    EXPECT_FALSE(asset_file_in_scope((base / "rootx/b.png").string(), roots));
    // The checks above use EXPECT, so a failed one still reaches this removal.
    fs::remove_all(base);
}

// Both values must appear inside single quotes, as script string literals, and no @SECRET@
// placeholder may be left over.
TEST(Config, PageInterfaceCarriesSecretAndOrigins) {
    auto script = page_interface_script("0123abcd", {"veyo-app://localhost"});
    EXPECT_NE(script.find("'0123abcd'"), std::string::npos);
    EXPECT_NE(script.find("'veyo-app://localhost'"), std::string::npos);
    EXPECT_EQ(script.find("@SECRET@"), std::string::npos);
}

TEST(Config, BuiltInContextResolves) {
    auto ctx = build_app_context();
    // Stops the test on failure, as the lines below read the context itself.
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    // An exact count, so adding or removing a built-in command means changing this number too.
    EXPECT_EQ(ctx->permissions.commands.size(), 136u);
    EXPECT_FALSE(ctx->start_url.empty());
}

}  // namespace
}  // namespace veyo::shell
