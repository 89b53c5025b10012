#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/shell/permissions.h"

namespace veyo::shell {

// The scheme and origin under which the built-in front end is served.
inline constexpr const char* kAppScheme = "veyo-app";
inline constexpr const char* kAppOrigin = "veyo-app://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kOfflineScheme = "veyo-offline";
inline constexpr const char* kMainWindow = "main";

// The application's built-in configuration, resolved once at start-up.
struct AppContext {
    PermissionTable permissions;
    // What the page's policy is made of (see content_security_policy) until the offline
    // server's origin joins the loopback origins.
    std::vector<std::string> connect_sources;
    std::vector<std::string> loopback_origins;
    std::string start_url;                  // what the window loads
    std::vector<std::string> page_origins;  // where the top document may come from
};

// Builds the context from the data compiled into the program; fails only when that
// data is broken. `test_service_ports`: see HostSettings.
Result<AppContext> build_app_context(const std::vector<std::uint16_t>& test_service_ports = {});

// The page's content-security policy. `connect_sources` are the four sources of the
// service's API and content hosts (see `host_sources`); `loopback_origins` the only
// loopback origins the page may load from, show in frames or send requests to: the
// program's own offline server and, in a development build, the stand-in service.
std::string content_security_policy(const std::vector<std::string>& connect_sources,
                                    const std::vector<std::string>& loopback_origins);

// The origin of the program's own offline server listening at `port` on loopback.
std::string offline_server_origin(std::uint16_t port);

// The host settings of a settings profile. The page's connect-src and the fetch
// allow-list are built from them, so the two cannot drift apart.
struct HostSettings {
    std::string api_base_url;
    std::string service_domain;
    std::string content_host;
    std::string content_domain;
    std::string object_storage_domain;
    std::string cdn_domain;
    // A release speaks https only; the dev profile may name the loopback hosts
    // "127.0.0.1" and "localhost", which stand for the stand-in service: plain http at
    // the port of a loopback apiBaseUrl, and at no other.
    bool release = false;
    // Further ports the loopback names stand for the service at: only the shell's
    // end-to-end test build names one, for its tests' helper server. A release names none.
    std::vector<std::uint16_t> test_service_ports;
};

struct HostSources {
    // The API origin, the service's domain, the content host and its domain.
    std::vector<std::string> connect_sources;
    // Those four, then the object-storage and content-delivery domains, as URL patterns;
    // then the test service ports' origins.
    std::vector<std::string> fetch_allow_list;
    // The loopback origins among them: those the loopback names stand for (none in a
    // release).
    std::vector<std::string> loopback_origins;
};

// Fails, naming every setting at fault, when one is empty or not a host (or, for the
// API, not an origin) the profile may use.
Result<HostSources> host_sources(const HostSettings& hosts);

// The host settings compiled into the program, and what they give.
HostSettings built_in_host_settings();
Result<HostSources> built_in_host_sources();

// Which file of the front end answers a request path: the path itself when the table
// has it, else index.html for router paths (no extension in the last segment), else none.
template <class Has>
std::optional<std::string> frontend_file_for(std::string_view path, Has&& has) {
    auto q = path.find_first_of("?#");
    std::string p(path.substr(0, q));
    if (p.empty() || p == "/") p = "/index.html";
    if (has(p)) return p;
    auto slash = p.rfind('/');
    if (p.find('.', slash) == std::string::npos) return std::string("/index.html");
    return std::nullopt;
}

// Maps an asset-scheme path to a file under one of `roots`, after resolving links and
// dot segments; anything else (traversal included) is refused.
std::optional<std::filesystem::path> asset_file_in_scope(
    std::string_view decoded_path, const std::vector<std::filesystem::path>& roots);

// WebKit content rules that keep every frame from loading the asset scheme, as a script,
// a picture or anything else, and so from learning whether a file exists: only the top
// document, which is always the app's own, may load from it.
std::string asset_scheme_content_rules();

// WebKit content rules that keep the page and every frame (lesson pages are not under the
// page's policy) from reaching this machine over http, https, ws or wss, by any loopback
// name or address or by `machine_hosts` (see machine_url_hosts), except at
// `allowed_origins` (scheme://host[:port], as they are served).
std::string loopback_content_rules(const std::vector<std::string>& allowed_origins,
                                   const std::vector<std::string>& machine_hosts = {});

// The page interface script with its origins and launch secret filled in.
std::string page_interface_script(const std::string& secret,
                                  const std::vector<std::string>& origins);

// The shell's window icon: 32 x 32 RGBA pixels.
const unsigned char* window_icon_rgba();

}  // namespace veyo::shell
