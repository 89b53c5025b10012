#include "platform/shell/config.h"

#include "content_rules_matcher.h"
#include "platform/shell/url_pattern.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace veyo::shell {
namespace {

namespace fs = std::filesystem;

TEST(Config, PolicyHasTheDirectivesInOrder) {
    auto csp = content_security_policy(
        {"https://api.x.vn", "https://*.x.vn", "https://c.y.com", "https://*.y.com"},
        {"http://127.0.0.1:41234"});
    EXPECT_EQ(csp,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' asset: veyo-offline: blob: data: https: http://127.0.0.1:41234; "
              "media-src 'self' asset: veyo-offline: blob: data: http://127.0.0.1:41234 https:; "
              "frame-src 'self' asset: veyo-offline: blob: data: https: http://127.0.0.1:41234; "
              "connect-src 'self' ipc: veyo-offline: https://api.x.vn https://*.x.vn "
              "https://c.y.com https://*.y.com https: wss: http://127.0.0.1:41234");
}

// Loopback is reached at the named origins only: the offline server's, and the
// stand-in's in a development build; never at any port, never by ws:.
TEST(Config, PolicyNamesLoopbackOriginByOrigin) {
    struct Case {
        const char* what;
        std::vector<std::string> connect;
        std::vector<std::string> loopback;
        const char* img_src;
        const char* connect_src;
    };
    const Case cases[] = {
        {"release",
         {"https://api.x.vn", "https://*.x.vn", "https://c.y.com", "https://*.y.com"},
         {"http://127.0.0.1:41234"},
         "img-src 'self' asset: veyo-offline: blob: data: https: http://127.0.0.1:41234;",
         "connect-src 'self' ipc: veyo-offline: https://api.x.vn https://*.x.vn "
         "https://c.y.com https://*.y.com https: wss: http://127.0.0.1:41234"},
        {"dev: the stand-in by both names at its port, each source once",
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787", "http://127.0.0.1:8787",
          "http://localhost:8787"},
         {"http://127.0.0.1:8787", "http://localhost:8787", "http://127.0.0.1:41234"},
         "img-src 'self' asset: veyo-offline: blob: data: https: http://127.0.0.1:8787 "
         "http://localhost:8787 http://127.0.0.1:41234;",
         "connect-src 'self' ipc: veyo-offline: http://127.0.0.1:8787 http://localhost:8787 "
         "https: wss: http://127.0.0.1:41234"},
        {"before the offline server listens",
         {"https://api.x.vn", "https://*.x.vn", "https://c.y.com", "https://*.y.com"},
         {},
         "img-src 'self' asset: veyo-offline: blob: data: https:;",
         "connect-src 'self' ipc: veyo-offline: https://api.x.vn https://*.x.vn "
         "https://c.y.com https://*.y.com https: wss:"},
    };
    for (const auto& c : cases) {
        auto csp = content_security_policy(c.connect, c.loopback);
        EXPECT_NE(csp.find(c.img_src), std::string::npos) << c.what << ": " << csp;
        EXPECT_TRUE(csp.ends_with(c.connect_src)) << c.what << ": " << csp;
        for (const char* never : {":*", "ws://", ".localhost", " http://localhost:41234"})
            EXPECT_EQ(csp.find(never), std::string::npos) << c.what << ": " << never;
    }
    EXPECT_EQ(offline_server_origin(41234), "http://127.0.0.1:41234");
}

TEST(Config, HostSettingsBuildConnectSourcesAndAllowList) {
    struct Case {
        HostSettings hosts;
        std::vector<std::string> connect;
        std::vector<std::string> allow;
        std::vector<std::string> loopback;
    };
    const Case cases[] = {
        {{"https://api.x.vn/base", "x.vn", "c.y.com", "y.com", "s3.cloud.com", "cdn.net", true},
         {"https://api.x.vn", "https://*.x.vn", "https://c.y.com", "https://*.y.com"},
         {"https://api.x.vn/**", "https://*.x.vn/**", "https://c.y.com/**", "https://*.y.com/**",
          "https://*.s3.cloud.com/**", "https://*.cdn.net/**"},
         {}},
        {{"https://API.x.vn:8443", "x.vn", "c.y.com", "y.com", "s3.cloud.com", "cdn.net", true},
         {"https://api.x.vn:8443", "https://*.x.vn", "https://c.y.com", "https://*.y.com"},
         {"https://api.x.vn:8443/**", "https://*.x.vn/**", "https://c.y.com/**",
          "https://*.y.com/**", "https://*.s3.cloud.com/**", "https://*.cdn.net/**"},
         {}},
        // The dev profile's loopback names stand for the stand-in: plain http at its port.
        {{"http://127.0.0.1:8787", "127.0.0.1", "127.0.0.1", "localhost", "127.0.0.1", "localhost",
          false},
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787", "http://127.0.0.1:8787",
          "http://localhost:8787"},
         {"http://127.0.0.1:8787/**", "http://127.0.0.1:8787/**", "http://127.0.0.1:8787/**",
          "http://localhost:8787/**", "http://127.0.0.1:8787/**", "http://localhost:8787/**"},
         {"http://127.0.0.1:8787", "http://localhost:8787"}},
        // A stand-in at port 80; the web beside it.
        {{"http://localhost", "localhost", "c.y.com", "y.com", "127.0.0.1", "cdn.net", false},
         {"http://localhost", "http://localhost", "https://c.y.com", "https://*.y.com"},
         {"http://localhost/**", "http://localhost/**", "https://c.y.com/**", "https://*.y.com/**",
          "http://127.0.0.1/**", "https://*.cdn.net/**"},
         {"http://localhost", "http://127.0.0.1"}},
        // The shell's end-to-end test build: its helper server too, by both names.
        {{"http://127.0.0.1:8787",
          "127.0.0.1",
          "127.0.0.1",
          "localhost",
          "127.0.0.1",
          "localhost",
          false,
          {41234}},
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787", "http://127.0.0.1:8787",
          "http://localhost:8787"},
         {"http://127.0.0.1:8787/**", "http://127.0.0.1:8787/**", "http://127.0.0.1:8787/**",
          "http://localhost:8787/**", "http://127.0.0.1:8787/**", "http://localhost:8787/**",
          "http://127.0.0.1:41234/**", "http://localhost:41234/**"},
         {"http://127.0.0.1:8787", "http://localhost:8787", "http://127.0.0.1:41234",
          "http://localhost:41234"}},
    };
    for (const auto& c : cases) {
        auto built = host_sources(c.hosts);
        ASSERT_TRUE(built.ok()) << c.hosts.api_base_url << ": " << built.error();
        EXPECT_EQ(built->connect_sources, c.connect);
        EXPECT_EQ(built->fetch_allow_list, c.allow);
        EXPECT_EQ(built->loopback_origins, c.loopback);
    }
}

TEST(Config, HostSettingsThatCannotServeARelease) {
    const HostSettings good{"https://api.x.vn", "x.vn",    "c.y.com", "y.com",
                            "s3.cloud.com",     "cdn.net", true};
    struct Case {
        const char* what;
        HostSettings hosts;
        std::vector<std::string> faults;
    };
    auto with = [&](auto change) {
        HostSettings h = good;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"all empty",
         {"", "", "", "", "", "", true},
         {"apiBaseUrl is empty", "serviceDomain is empty", "contentHost is empty",
          "contentDomain is empty", "objectStorageDomain is empty", "cdnDomain is empty"}},
        {"no cdn", with([](HostSettings& h) { h.cdn_domain.clear(); }), {"cdnDomain is empty"}},
        {"http API",
         with([](HostSettings& h) { h.api_base_url = "http://api.x.vn"; }),
         {"apiBaseUrl must be an https URL"}},
        {"loopback API in a release",
         with([](HostSettings& h) { h.api_base_url = "https://127.0.0.1:8787"; }),
         {"apiBaseUrl names a loopback host"}},
        {"loopback host in a release",
         with([](HostSettings& h) { h.content_host = "localhost"; }),
         {"contentHost names a loopback host"}},
        {"loopback host in dev with the API elsewhere",
         with([](HostSettings& h) {
             h.release = false;
             h.cdn_domain = "localhost";
         }),
         {"cdnDomain names a loopback host, but apiBaseUrl is not on loopback"}},
        {"test service ports in a release",
         with([](HostSettings& h) { h.test_service_ports = {41234}; }),
         {"a release has no test service ports"}},
        {"http API off loopback in dev",
         with([](HostSettings& h) {
             h.release = false;
             h.api_base_url = "http://api.x.vn";
         }),
         {"apiBaseUrl must be an https URL"}},
        {"API with user info",
         with([](HostSettings& h) { h.api_base_url = "https://u:p@api.x.vn"; }),
         {"apiBaseUrl is not a URL"}},
        {"a policy spliced into a host",
         with([](HostSettings& h) { h.service_domain = "x.vn; script-src *"; }),
         {"serviceDomain is not a host name"}},
        {"a wildcard in a domain",
         with([](HostSettings& h) { h.content_domain = "*.y.com"; }),
         {"contentDomain is not a host name"}},
        {"a URL for a host",
         with([](HostSettings& h) { h.object_storage_domain = "https://s3.cloud.com"; }),
         {"objectStorageDomain is not a host name"}},
    };
    for (const auto& c : cases) {
        auto built = host_sources(c.hosts);
        ASSERT_FALSE(built.ok()) << c.what;
        for (const auto& fault : c.faults)
            EXPECT_NE(built.error().find(fault), std::string::npos)
                << c.what << ": " << built.error();
    }
}

TEST(Config, BuiltInPolicyAndAllowListComeFromTheSameHosts) {
    auto hosts = built_in_host_sources();
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    ASSERT_EQ(hosts->connect_sources.size(), 4u);
    ASSERT_EQ(hosts->fetch_allow_list.size(), 6u);
    auto ctx = build_app_context();
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    EXPECT_EQ(ctx->loopback_origins, hosts->loopback_origins);
    if (built_in_host_settings().release) EXPECT_TRUE(ctx->loopback_origins.empty());
    auto csp = content_security_policy(ctx->connect_sources, ctx->loopback_origins);
    std::string connect = csp.substr(csp.find("connect-src"));
    for (const auto& source : hosts->connect_sources)
        EXPECT_NE(connect.find(" " + source + " "), std::string::npos) << source;
    auto fetch =
        command_scope(ctx->permissions, "plugin:http|fetch",
                      Caller{.window = kMainWindow, .webview = kMainWindow, .local = true});
    std::vector<std::string> allow;
    for (const auto& p : fetch.allow)
        allow.push_back(p.text);
    EXPECT_EQ(allow, hosts->fetch_allow_list);
    auto api = parse_url(built_in_host_settings().api_base_url);
    ASSERT_TRUE(api);
    EXPECT_TRUE(url_in_scope(fetch.allow, fetch.deny, *api));
}

TEST(Config, LoopbackRulesLetOnlyTheAllowedOriginsThrough) {
    const std::string offline = offline_server_origin(41234);
    struct Case {
        const char* what;
        std::vector<std::string> allowed;
        std::vector<std::string> loads;
        std::vector<std::string> blocked;
    };
    const std::vector<std::string> other_ports = {
        "http://127.0.0.1:631/",
        "http://127.0.0.1/",
        "http://127.0.0.1:4123/",
        "http://127.1.2.3:41234/",
        "https://127.0.0.1:41234/",
        "ws://127.0.0.1:41234/",
        "wss://localhost:3000/",
        "http://localhost:41234/",
        "http://LOCALHOST:41234/",
        "http://localhost./",
        "http://printer.localhost:631/",
        "http://a.b.localhost/",
        "http://127.0.0.1:41234@127.0.0.1:631/",
        "http://user@127.0.0.1:631/",
        "http://user@localhost:5173/x",
        "http://[::1]:631/",
        "http://[::]:631/",
        "http://[::ffff:7f00:1]:41234/",
        "http://[::ffff:7f01:203]/",
        "http://[::ffff:0:0]/",
        "http://0.0.0.0:41234/",
        "https://0.0.0.0/",
    };
    const std::vector<std::string> elsewhere = {
        "https://api.x.vn/lessons", "https://cdn.y.com/a.png?u=http://127.0.0.1:631/",
        "wss://api.x.vn/live",      "https://localhost.x.vn/",
        "https://127.example.com/", "veyo-offline://localhost/lesson/index.html",
        "asset://localhost/x.png",  "veyo-app://localhost/index.html",
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"release: the offline server's port only",
         {offline},
         with({offline + "/", offline + "/lesson/index.html?x=1"}, elsewhere),
         with({"http://127.0.0.1:8787/", "http://localhost:8787/"}, other_ports)},
        {"dev: the stand-in by both names, the offline server",
         {"http://127.0.0.1:8787", "http://localhost:8787", offline},
         with({"http://127.0.0.1:8787/api/x", "http://localhost:8787/", offline + "/a.png"},
              elsewhere),
         with({"http://127.0.0.1:87870/", "http://127.0.0.1:878/", "ws://127.0.0.1:8787/",
               "https://localhost:8787/", "http://x.localhost:8787/"},
              other_ports)},
        {"none allowed", {}, elsewhere, with({offline + "/"}, other_ports)},
    };
    for (const auto& c : cases) {
        const std::string rules = loopback_content_rules(c.allowed);
        for (const auto& url : c.loads)
            EXPECT_TRUE(loads_under(rules, url)) << c.what << ": " << url;
        for (const auto& url : c.blocked)
            EXPECT_FALSE(loads_under(rules, url)) << c.what << ": " << url;
        // WebKit's patterns know no alternation.
        for (const auto& rule : nlohmann::json::parse(rules))
            EXPECT_EQ(rule["trigger"]["url-filter"].get<std::string>().find('|'),
                      std::string::npos);
    }
}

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
    fs::create_symlink(base / "outside" / "secret.txt", base / "root" / "link.txt");
    std::vector<fs::path> roots{base / "root"};

    EXPECT_TRUE(asset_file_in_scope((base / "root/sub/a.png").string(), roots));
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
    fs::remove_all(base);
}

TEST(Config, PageInterfaceCarriesSecretAndOrigins) {
    auto script = page_interface_script("0123abcd", {"veyo-app://localhost"});
    EXPECT_NE(script.find("'0123abcd'"), std::string::npos);
    EXPECT_NE(script.find("'veyo-app://localhost'"), std::string::npos);
    EXPECT_EQ(script.find("@SECRET@"), std::string::npos);
}

TEST(Config, BuiltInContextResolves) {
    auto ctx = build_app_context();
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    EXPECT_EQ(ctx->permissions.commands.size(), 136u);
    EXPECT_FALSE(ctx->start_url.empty());
}

}  // namespace
}  // namespace veyo::shell
