#pragma once

// This machine as a URL may name it besides the loopback forms: its host name, the name it
// has on the local network, and the addresses of its interfaces. A page that reaches one of
// them reaches every local service that listens on all addresses, as many do.

#include <string>
#include <string_view>
#include <vector>

namespace veyo::shell {

// The hosts for `host_name` and the interfaces' `addresses` (IPv4 or IPv6 text), written
// as WebKit's URL parser writes a URL's host: lower case; IPv4 dotted; IPv6 in brackets,
// compressed, in hex throughout. Each IPv4 address also comes IPv4-mapped. Left out:
// loopback addresses and names (the loopback rules know them in every form); link-local
// IPv6 addresses (a URL cannot name the interface they need, and without it nothing
// answers); a host name that is not plain ASCII.
std::vector<std::string> machine_url_hosts(std::string_view host_name,
                                           const std::vector<std::string>& addresses);

// The same for this machine as it is now: its host name and every address of every
// interface. Asks no name service, so it costs next to nothing at start.
std::vector<std::string> this_machine_url_hosts();

// Whether `host`, as a URL parser writes it (a final dot allowed), is one of `machine_hosts`.
bool is_machine_host(std::string_view host, const std::vector<std::string>& machine_hosts);

}  // namespace veyo::shell
