/*
 * Collects the host strings by which a URL can name this machine, loopback left out, and tests a
 * host against them. Names and raw address bytes, either passed in or read from the system, go
 * through Hosts, which spells them as a parsed URL would and drops duplicates. The lookup is a
 * plain string comparison, so it works only while both sides keep that one spelling.
 */
#include "platform/shell/machine_names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace veyo::shell {
namespace {

class Hosts {
  public:
    void add(std::string host) {
        if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end())
            hosts_.push_back(std::move(host));
    }

    // Names as the URL parser keeps them: lower case, no final dot. A host name outside
    // ASCII would reach the rules in its punycode form, which is not made here.
    void add_host_name(std::string_view name) {
        if (!name.empty() && name.back() == '.') name.remove_suffix(1);
        std::string lower;
        for (char c : name) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
            if (!ok) return;
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (lower.empty() || lower.front() == '.' || lower.find("..") != std::string::npos) return;
        if (lower.ends_with(".localhost")) return;
        // Debian's hosts file names the machine by its full name and its first label; the
        // local network's name service announces the first label under ".local".
        const std::string first = lower.substr(0, lower.find('.'));
        // "Box.Example.com." gives box.example.com, box and box.local. For a name without dots the
        // first two are equal, and add keeps one.
        for (const auto& name : {lower, first, first + ".local"})
            if (name != "localhost") add(name);
    }

    void add_ipv4(const unsigned char* b) {
        if (b[0] == 127 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)) return;
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        add(text);
        std::array<unsigned char, 16> mapped{};
        mapped[10] = mapped[11] = 0xff;
        std::copy(b, b + 4, mapped.begin() + 12);
        add(ipv6_text(mapped.data()));
    }

    void add_ipv6(const unsigned char* b) {
        const bool first_80_zero = std::all_of(b, b + 10, [](unsigned char c) { return c == 0; });
        // A mapped address takes the IPv4 path, so it gets the same loopback filter and yields the
        // same two strings.
        if (first_80_zero && b[10] == 0xff && b[11] == 0xff) return add_ipv4(b + 12);
        if (first_80_zero && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0 &&
            b[15] <= 1)
            return;                                         // :: and ::1
        // The mask keeps the top two bits of the second byte, which covers fe80 to febf.
        if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return;  // link-local
        add(ipv6_text(b));
    }

    // Empties the collection by moving it out, so call it last.
    std::vector<std::string> take() { return std::move(hosts_); }

  private:
    // The URL standard's serialisation: the first longest run of two or more zero pieces
    // becomes "::", every piece in lower-case hex without leading zeros.
    static std::string ipv6_text(const unsigned char* b) {
        std::array<unsigned, 8> pieces{};
        for (int i = 0; i < 8; ++i)
            pieces[i] = (static_cast<unsigned>(b[2 * i]) << 8) | b[2 * i + 1];
        int compress = -1;
        // Starting at 1 with a strict comparison leaves a lone zero piece alone and lets the first
        // of two equal runs win: 2001:db8:0:0:1:0:0:1 becomes [2001:db8::1:0:0:1].
        int longest = 1;
        for (int i = 0; i < 8;) {
            int end = i;
            while (end < 8 && pieces[end] == 0)
                ++end;
            if (end - i > longest) {
                compress = i;
                longest = end - i;
            }
            i = std::max(end, i + 1);
        }
        std::string out = "[";
        for (int i = 0; i < 8; ++i) {
            if (i == compress) {
                // The piece before the run has already written one colon, so a second completes
                // "::"; at the start there is none, so both are written. The loop's own step then
                // moves past the last zero.
                out += i == 0 ? "::" : ":";
                i += longest - 1;
                continue;
            }
            char piece[8];
            std::snprintf(piece, sizeof piece, "%x", pieces[i]);
            out += piece;
            if (i != 7) out += ':';
        }
        return out + "]";
    }

    std::vector<std::string> hosts_;
};

}  // namespace

std::vector<std::string> machine_url_hosts(std::string_view host_name,
                                           const std::vector<std::string>& addresses) {
    Hosts hosts;
    hosts.add_host_name(host_name);
    for (const auto& text : addresses) {
        unsigned char bytes[16];
        // IPv4 is tried first and fills only four of the sixteen bytes. Text that is neither kind
        // of address is skipped without an error.
        if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
            hosts.add_ipv4(bytes);
        } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
            hosts.add_ipv6(bytes);
        }
    }
    return hosts.take();
}

std::vector<std::string> this_machine_url_hosts() {
    Hosts hosts;
    char name[256] = {};
    // The spare zeroed byte keeps the name terminated even if it was cut short. If this call or
    // getifaddrs fails, the list is just shorter.
    if (gethostname(name, sizeof name - 1) == 0) hosts.add_host_name(name);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface may have no address at all, so this test must come before the family is
            // read.
            if (!i->ifa_addr) continue;
            if (i->ifa_addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
                // The address is stored in network byte order, so its bytes already stand in the
                // order they are written.
                hosts.add_ipv4(reinterpret_cast<const unsigned char*>(&in->sin_addr));
            } else if (i->ifa_addr->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
                hosts.add_ipv6(in6->sin6_addr.s6_addr);
            }
        }
        freeifaddrs(list);
    }
    return hosts.take();
}

bool is_machine_host(std::string_view host, const std::vector<std::string>& machine_hosts) {
    // "box.local." matches box.local, since stored names have no final dot. Case is not folded
    // here: the host must arrive in lower case, and IPv6 in brackets.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return std::find(machine_hosts.begin(), machine_hosts.end(), host) != machine_hosts.end();
}

}  // namespace veyo::shell
