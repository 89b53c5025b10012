// The shell's loopback checks against the table of host forms that the page's URL rule is
// tested with too, and against the names of a made-up machine. Every URL is first read by
// WebKit's own URL parser: the navigation rule and the content rules get it as WebKit
// writes it, never as the page wrote it.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "content_rules_matcher.h"
#include "platform/shell/config.h"
#include "platform/shell/machine_names.h"
#include "platform/shell/navigation.h"

namespace veyo::shell {
namespace {

std::string as_webkit_reads(const std::string& url) {
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    std::string out = webkit_uri_request_get_uri(request);
    g_object_unref(request);
    return out;
}

struct Form {
    std::string host;  // as a page writes it
    bool local;        // a name of this machine
};

std::vector<Form> table_forms() {
    std::ifstream in(VEYO_LOOPBACK_HOSTS);
    const auto table = nlohmann::json::parse(in);
    std::vector<Form> out;
    for (const auto& row : table.at("hosts"))
        out.push_back({row.at("host").get<std::string>(), row.at("local").get<bool>()});
    return out;
}

// A school's machine: its host name, an address of its own on each protocol, a link-local
// one and Debian's loopback address for the host name.
const std::vector<std::string> kMachine =
    machine_url_hosts("May-Lop5", {"192.0.2.7", "2001:db8:7::7", "fe80::7", "127.0.1.1", "::1"});

const std::vector<Form> kMachineForms = {
    {"may-lop5", true},
    {"MAY-LOP5", true},
    {"may-lop5.", true},
    {"may-lop5.local", true},
    {"may-lop5.local.", true},
    {"192.0.2.7", true},
    {"3221225991", true},
    {"0xc0.0.2.7", true},
    {"0300.0.2.7", true},
    {"192.0.2.7.", true},
    {"[::ffff:192.0.2.7]", true},
    {"[::ffff:c000:207]", true},
    {"[2001:db8:7::7]", true},
    {"[2001:0db8:0007:0:0:0:0:0007]", true},
    {"may-lop5.example.vn", false},
    {"may-lop5x", false},
    {"xmay-lop5", false},
    {"may-lop5.localx", false},
    {"192.0.2.8", false},
    {"192.0.2.70", false},
    {"[::ffff:192.0.2.8]", false},
    {"[2001:db8:7::8]", false},
    {"[2001:db8:7::7:0]", false},
};

std::vector<Form> all_forms() {
    std::vector<Form> out = table_forms();
    out.insert(out.end(), kMachineForms.begin(), kMachineForms.end());
    return out;
}

const std::vector<std::string> kOrigins = {kAppOrigin};
// The offline server's origin, and the stand-in's by both names.
const std::vector<std::string> kLoopback = {"http://127.0.0.1:4000", "http://127.0.0.1:8787",
                                            "http://localhost:8787"};

TEST(LoopbackHosts, TheTableIsThere) {
    EXPECT_GT(table_forms().size(), 20u);
}

TEST(LoopbackHosts, TheNavigationRuleKeepsFramesFromEveryNameOfThisMachine) {
    for (const auto& form : all_forms()) {
        const std::string https = as_webkit_reads("https://" + form.host + "/");
        EXPECT_EQ(may_navigate(https, kOrigins, kLoopback, kMachine), !form.local)
            << form.host << " read as " << https;
        // Plain http only at the allowed origins: never at another port.
        const std::string other = as_webkit_reads("http://" + form.host + ":4001/");
        EXPECT_FALSE(may_navigate(other, kOrigins, kLoopback, kMachine)) << other;
    }
    // The offline server by this machine's other names is not the offline server's origin.
    for (const auto& form : kMachineForms) {
        const std::string url = as_webkit_reads("http://" + form.host + ":4000/b/t/index.html");
        EXPECT_FALSE(may_navigate(url, kOrigins, kLoopback, kMachine)) << url;
    }
}

TEST(LoopbackHosts, TheContentRulesBlockEveryNameOfThisMachine) {
    const std::string offline = "http://127.0.0.1:4000";
    const std::string rules = loopback_content_rules({offline}, kMachine);
    for (const auto& form : all_forms()) {
        for (const char* scheme : {"http", "https", "ws", "wss"}) {
            for (const char* port : {"", ":631"}) {
                const std::string url =
                    as_webkit_reads(std::string(scheme) + "://" + form.host + port + "/x");
                EXPECT_EQ(loads_under(rules, url), !form.local) << form.host << " read as " << url;
            }
        }
    }
    // The offline server by its own name only.
    EXPECT_TRUE(loads_under(rules, offline + "/b/t/index.html"));
    for (const auto& form : kMachineForms) {
        if (!form.local) continue;
        const std::string url = as_webkit_reads("http://" + form.host + ":4000/b/t/index.html");
        EXPECT_FALSE(loads_under(rules, url)) << url;
    }
}

}  // namespace
}  // namespace veyo::shell
