/*
 * Checks the list of hosts by which a machine can be reached, built from its host name and
 * interface addresses. The spelling must equal what WebKit's URL parser writes, because hosts are
 * compared as text; so the address test takes its expected values from WebKit itself. Most tests
 * pass made-up names and addresses, while one asks the real machine and so can only check what
 * holds on any machine.
 */
#include "platform/shell/machine_names.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/shell/url_pattern.h"

namespace veyo::shell {
namespace {

// The host of `url` as WebKit's URL parser writes it.
std::string webkit_host(const std::string& url) {
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    // The string belongs to the request, so it is parsed before the unref.
    auto parts = parse_url(webkit_uri_request_get_uri(request));
    g_object_unref(request);
    return parts ? parts->host : "(not a URL)";
}

TEST(MachineNames, AddressesAreWrittenAsWebKitWritesThem) {
    // The IPv6 forms try the shortening rules: the first longest run of zero groups becomes "::",
    // so 2001:db8:0:0:1:0:0:1 turns into 2001:db8::1:0:0:1. A single zero group stays, and letters
    // become lower case without leading zeros.
    for (const std::string address :
         {"192.0.2.7", "10.0.0.1", "169.254.3.4", "2001:db8::1", "2001:db8:0:0:1:0:0:1",
          "2001:0:0:1:0:0:0:1", "1:2:3:4:5:6:7:8", "2001:db8::", "::2", "::c000:201",
          "fd00:0:0:0:0:0:0:2", "FD00:00AB::0C", "0:1:0:1:0:1:0:1"}) {
        const bool ipv4 = address.find(':') == std::string::npos;
        const auto hosts = machine_url_hosts("", {address});
        // Stops here on a wrong count, as hosts[1] is read below for IPv4.
        ASSERT_EQ(hosts.size(), ipv4 ? 2u : 1u) << address;
        EXPECT_EQ(hosts[0],
                  webkit_host(ipv4 ? "http://" + address + "/" : "http://[" + address + "]/"))
            << address;
        // The same address mapped into IPv6 reaches it too.
        if (ipv4) {
            EXPECT_EQ(hosts[1], webkit_host("http://[::ffff:" + address + "]/")) << address;
        }
    }
    // An IPv4-mapped address on an interface is its IPv4 address.
    EXPECT_EQ(machine_url_hosts("", {"::ffff:192.0.2.9"}),
              (std::vector<std::string>{"192.0.2.9", "[::ffff:c000:209]"}));
}

TEST(MachineNames, TheHostNameAndItsNamesOnTheLocalNetwork) {
    using Names = std::vector<std::string>;
    // Order counts: the full name, its first label, then that label with .local. A name already
    // listed isn't repeated, so pc.local gives just two.
    const std::pair<const char*, Names> cases[] = {
        {"May-Lop5", {"may-lop5", "may-lop5.local"}},
        {"may-lop5.", {"may-lop5", "may-lop5.local"}},
        {"pc.truong.edu.vn", {"pc.truong.edu.vn", "pc", "pc.local"}},
        {"pc.local", {"pc.local", "pc"}},
        {"pc_1", {"pc_1", "pc_1.local"}},
        // The loopback rules know these already.
        {"localhost", {"localhost.local"}},
        {"localhost.localdomain", {"localhost.localdomain", "localhost.local"}},
        {"a.localhost", {}},
        // Nothing the URL parser would write as it stands.
        {"", {}},
        {".", {}},
        {"máy", {}},
        {"a b", {}},
        {"a..b", {}},
        {".a", {}},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(machine_url_hosts(name, {}), expected) << name;
}

TEST(MachineNames, LoopbackLinkLocalAndUnreadableAddressesAreLeftOut) {
    EXPECT_EQ(
        machine_url_hosts("", {"127.0.0.1", "127.0.1.1", "0.0.0.0", "::1", "::", "::ffff:127.0.0.1",
                               "fe80::1", "febf::1", "x", "", "192.0.2.300", "fe80::1%eth0"}),
        std::vector<std::string>{});
    // Each host once, in the order found.
    EXPECT_EQ(machine_url_hosts("pc", {"192.0.2.7", "::ffff:192.0.2.7", "192.0.2.7"}),
              (std::vector<std::string>{"pc", "pc.local", "192.0.2.7", "[::ffff:c000:207]"}));
}

TEST(MachineNames, ThisMachineByItsHostNameAndNoLoopbackAddress) {
    const auto hosts = this_machine_url_hosts();
    char name[256] = {};
    // One byte less than the buffer keeps a final zero even if the name is cut short.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // A host name that yields no hosts, such as one with a character the URL parser would change,
    // can't be looked for in the list.
    if (lower != "localhost" && !machine_url_hosts(lower, {}).empty()) {
        EXPECT_NE(std::find(hosts.begin(), hosts.end(), lower), hosts.end()) << lower;
    }
    for (const auto& host : hosts) {
        EXPECT_FALSE(host.starts_with("127.")) << host;
        EXPECT_NE(host, "[::1]");
    }
}

TEST(MachineNames, AHostMatchesWithOrWithoutItsFinalDot) {
    const std::vector<std::string> hosts = {"pc", "192.0.2.7", "[2001:db8::7]"};
    for (const char* host : {"pc", "pc.", "192.0.2.7", "[2001:db8::7]"})
        EXPECT_TRUE(is_machine_host(host, hosts)) << host;
    // Just one final dot is dropped, so "pc.." doesn't match, and neither does a longer address
    // that begins with a listed one.
    for (const char* host : {"pc..", "pcx", "p", "", ".", "192.0.2.70", "[2001:db8::70]"})
        EXPECT_FALSE(is_machine_host(host, hosts)) << host;
}

}  // namespace
}  // namespace veyo::shell
