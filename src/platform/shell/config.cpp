#include "platform/shell/config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/shell/embedded_data.h"
#include "platform/shell/url_pattern.h"
#include "veyo/build_config.h"

namespace veyo::shell {
namespace {

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

void add_once(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

bool is_loopback(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost";
}

// Letters, digits, dots and hyphens, without empty labels: nothing that could add a
// source or a directive to the policy text.
bool is_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.front() == '-' || host.find("..") != std::string_view::npos)
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool is_under(const std::filesystem::path& file, const std::filesystem::path& root) {
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *r) return false;
    }
    return true;
}

}  // namespace

std::string content_security_policy(const std::vector<std::string>& connect_sources,
                                    const std::vector<std::string>& loopback_origins) {
    // Loopback is named origin by origin: any other port belongs to some other program (a
    // printer's page, a development server). Nor do the http://*.localhost forms of the
    // schemes appear: such names resolve to loopback, at port 80.
    const std::string local_media = "'self' asset: veyo-offline:";
    const std::string loopback = loopback_origins.empty() ? "" : " " + join(loopback_origins);
    std::vector<std::string> d;
    d.push_back("default-src 'self'");
    d.push_back("script-src 'self'");
    d.push_back("style-src 'self' 'unsafe-inline'");
    d.push_back("img-src " + local_media + " blob: data: https:" + loopback);
    d.push_back("media-src " + local_media + " blob: data:" + loopback + " https:");
    d.push_back("frame-src " + local_media + " blob: data: https:" + loopback);
    // Each source once: the stand-in's origins are among the service's in a dev build.
    std::vector<std::string> connect = {"'self'", "ipc:", "veyo-offline:"};
    for (const auto& list :
         {connect_sources, std::vector<std::string>{"https:", "wss:"}, loopback_origins})
        for (const auto& source : list)
            add_once(connect, source);
    d.push_back("connect-src " + join(connect));
    std::string out;
    for (const auto& part : d) {
        if (!out.empty()) out += "; ";
        out += part;
    }
    return out;
}

std::string offline_server_origin(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

Result<HostSources> host_sources(const HostSettings& hosts) {
    std::vector<std::string> faults;
    HostSources out;

    std::string api_origin;
    // The stand-in's port, when the API is the stand-in on loopback ("" for port 80).
    std::optional<std::string> stand_in_port;
    auto url = parse_url(hosts.api_base_url);
    if (hosts.api_base_url.empty()) {
        faults.push_back("apiBaseUrl is empty");
    } else if (!url || !url->has_authority || !is_host_name(url->host)) {
        faults.push_back("apiBaseUrl is not a URL: " + hosts.api_base_url);
    } else if (url->scheme != "https" &&
               !(url->scheme == "http" && is_loopback(url->host) && !hosts.release)) {
        faults.push_back("apiBaseUrl must be an https URL: " + hosts.api_base_url);
    } else if (hosts.release && is_loopback(url->host)) {
        faults.push_back("apiBaseUrl names a loopback host: " + hosts.api_base_url);
    } else {
        api_origin = url->scheme + "://" + url->host + (url->port.empty() ? "" : ":" + url->port);
        if (url->scheme == "http") stand_in_port = url->port;
    }
    if (hosts.release && !hosts.test_service_ports.empty())
        faults.push_back("a release has no test service ports");

    // A loopback name stands for the stand-in service, plain http at its port only.
    auto source = [&](const char* name, const std::string& host, bool wildcard) {
        if (host.empty()) {
            faults.push_back(std::string(name) + " is empty");
        } else if (!is_host_name(host)) {
            faults.push_back(std::string(name) + " is not a host name: " + host);
        } else if (is_loopback(host)) {
            if (hosts.release) {
                faults.push_back(std::string(name) + " names a loopback host");
            } else if (!stand_in_port) {
                faults.push_back(std::string(name) +
                                 " names a loopback host, but apiBaseUrl is not on loopback");
            } else {
                return "http://" + host + (stand_in_port->empty() ? "" : ":" + *stand_in_port);
            }
            return std::string();
        }
        return std::string("https://") + (wildcard ? "*." : "") + host;
    };
    std::vector<std::string> sources = {
        api_origin,
        source("serviceDomain", hosts.service_domain, true),
        source("contentHost", hosts.content_host, false),
        source("contentDomain", hosts.content_domain, true),
        source("objectStorageDomain", hosts.object_storage_domain, true),
        source("cdnDomain", hosts.cdn_domain, true),
    };
    if (!faults.empty()) {
        std::string text = "host settings unusable: ";
        for (std::size_t i = 0; i < faults.size(); ++i)
            text += (i ? "; " : "") + faults[i];
        return Err(text);
    }
    for (std::uint16_t port : hosts.test_service_ports)
        for (const char* host : {"127.0.0.1", "localhost"})
            sources.push_back("http://" + std::string(host) + ":" + std::to_string(port));
    out.connect_sources.assign(sources.begin(), sources.begin() + 4);
    for (const auto& s : sources) {
        out.fetch_allow_list.push_back(s + "/**");
        // Only loopback is plain http here.
        if (s.starts_with("http:")) add_once(out.loopback_origins, s);
    }
    return out;
}

HostSettings built_in_host_settings() {
    return {build_config::kApiBaseUrl,
            build_config::kServiceDomain,
            build_config::kContentHost,
            build_config::kContentDomain,
            build_config::kObjectStorageDomain,
            build_config::kCdnDomain,
            std::string_view(build_config::kProfile) == "release",
            {}};
}

Result<HostSources> built_in_host_sources() {
    return host_sources(built_in_host_settings());
}

Result<AppContext> build_app_context(const std::vector<std::uint16_t>& test_service_ports) {
    AppContext ctx;
    HostSettings settings = built_in_host_settings();
    settings.test_service_ports = test_service_ports;
    auto hosts = host_sources(settings);
    if (!hosts) return std::move(hosts).take_error();
    auto table = built_in_permission_table(hosts->fetch_allow_list);
    if (!table) return std::move(table).take_error();
    ctx.permissions = std::move(*table);
    ctx.connect_sources = std::move(hosts->connect_sources);
    ctx.loopback_origins = std::move(hosts->loopback_origins);
    ctx.page_origins = {kAppOrigin};
    // The root serves index.html too; the page's router knows "/" but has no route for
    // "/index.html", so starting there would leave the window blank after the splash.
    ctx.start_url = std::string(kAppOrigin) + "/";
#ifdef VEYO_DEV_SERVER
    auto dev = parse_url(build_config::kDevUrl);
    if (!dev) return Err("the development URL is not a URL");
    ctx.start_url = build_config::kDevUrl;
    ctx.page_origins.push_back(dev->scheme + "://" + dev->host +
                               (dev->port.empty() ? "" : ":" + dev->port));
#endif
    return ctx;
}

std::optional<std::filesystem::path> asset_file_in_scope(
    std::string_view decoded_path, const std::vector<std::filesystem::path>& roots) {
    if (decoded_path.empty() || decoded_path.front() != '/') return std::nullopt;
    if (decoded_path.find('\0') != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    auto file = std::filesystem::canonical(std::filesystem::path(decoded_path), ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    for (const auto& root : roots) {
        if (root.empty()) continue;
        auto real_root = std::filesystem::canonical(root, ec);
        if (ec) continue;
        if (is_under(file, real_root)) return file;
    }
    return std::nullopt;
}

std::string asset_scheme_content_rules() {
    nlohmann::json rule;
    rule["trigger"]["url-filter"] = std::string("^") + kAssetScheme + ":";
    rule["trigger"]["load-context"] = {"child-frame"};
    rule["action"]["type"] = "block";
    return nlohmann::json::array({rule}).dump();
}

namespace {

std::string regex_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]()*+?^$\\|{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string loopback_content_rules(const std::vector<std::string>& allowed_origins,
                                   const std::vector<std::string>& machine_hosts) {
    // WebKit hands the rules canonical URLs (127.1 and 0x7f000001 come as 127.0.0.1, IPv6
    // compressed, a default port dropped) and its patterns have no alternation: one rule
    // per scheme pair and host form. A user name before the host changes nothing.
    std::vector<std::string> hosts = {
        "([^/]*@)?127\\.[0-9]+\\.[0-9]+\\.[0-9]+[:/]",
        "([^/]*@)?0\\.0\\.0\\.0[:/]",
        "([^/]*@)?localhost\\.?[:/]",
        "[^/]*\\.localhost\\.?[:/]",
        "([^/]*@)?\\[::1?\\][:/]",
        "([^/]*@)?\\[::ffff:7f[0-9a-f]*:[0-9a-f]*\\][:/]",
        "([^/]*@)?\\[::ffff:0:0\\][:/]",
    };
    // A name keeps its final dot in a URL ("pc." reaches pc); an address never has one.
    for (const auto& host : machine_hosts)
        if (!host.empty())
            hosts.push_back("([^/]*@)?" + regex_escaped(host) +
                            (host.front() == '[' ? "" : "\\.?") + "[:/]");
    nlohmann::json rules = nlohmann::json::array();
    for (const char* scheme : {"https?", "wss?"}) {
        for (const auto& host : hosts) {
            nlohmann::json rule;
            rule["trigger"]["url-filter"] = std::string("^") + scheme + "://" + host;
            rule["action"]["type"] = "block";
            rules.push_back(std::move(rule));
        }
    }
    // Each allowed origin exactly: the slash keeps a longer port out.
    for (const auto& origin : allowed_origins) {
        nlohmann::json rule;
        rule["trigger"]["url-filter"] = "^" + regex_escaped(origin) + "/";
        rule["action"]["type"] = "ignore-previous-rules";
        rules.push_back(std::move(rule));
    }
    return rules.dump();
}

std::string page_interface_script(const std::string& secret,
                                  const std::vector<std::string>& origins) {
    std::string script = embedded::kPageInterfaceJs;
    auto put = [&](const std::string& key, const std::string& value) {
        auto at = script.find(key);
        if (at != std::string::npos) script.replace(at, key.size(), value);
    };
    // Origins and the secret are our own texts (no quotes or backslashes); splicing them
    // is safe, unlike page data, which never goes into script.
    put("@ORIGINS@", join(origins));
    put("@SECRET@", secret);
    return script;
}

const unsigned char* window_icon_rgba() {
    // A rounded teal square with a white open book, drawn once.
    static const std::array<unsigned char, 32 * 32 * 4> pixels = [] {
        std::array<unsigned char, 32 * 32 * 4> px{};
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                unsigned char* p = &px[(y * 32 + x) * 4];
                double cx = std::max(std::abs(x + 0.5 - 16) - 11.0, 0.0);
                double cy = std::max(std::abs(y + 0.5 - 16) - 11.0, 0.0);
                double dist = std::sqrt(cx * cx + cy * cy);
                if (dist > 5.0) continue;
                double alpha = std::clamp(5.5 - dist, 0.0, 1.0);
                p[0] = 0x0f;
                p[1] = 0x8b;
                p[2] = 0x8d;
                p[3] = static_cast<unsigned char>(alpha * 255);
                bool page = y >= 9 && y <= 22 && x >= 7 && x <= 24 && x != 15 && x != 16;
                bool spine = (x == 15 || x == 16) && y >= 10 && y <= 23;
                if (page || spine) {
                    p[0] = p[1] = p[2] = 0xff;
                    if (page && (y == 12 || y == 15 || y == 18) && (x % 8 != 7)) {
                        p[0] = 0x9c;
                        p[1] = 0xd3;
                        p[2] = 0xd4;
                    }
                }
            }
        }
        return px;
    }();
    return pixels.data();
}

}  // namespace veyo::shell
