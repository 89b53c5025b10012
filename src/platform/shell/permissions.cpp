/*
 * Turns JSON permission data into a PermissionTable and answers from it whether a caller may run a
 * command and which URL patterns apply. build_table loads the plugin manifests and the app's own
 * into a Resolver, expands each capability entry into Resolved items, and files these as grants,
 * numbered scopes or plugin-wide scopes; denied commands are struck out last. check_command and
 * command_scope only read the finished table, and a command without a matching grant is refused.
 */
#include "platform/shell/permissions.h"

#include <nlohmann/json.hpp>
#include <set>

namespace veyo::shell {
namespace {

using nlohmann::json;

// One permission after expansion: full command keys and parsed patterns. has_scope tells a scope
// with empty lists from no scope at all.
struct Resolved {
    std::vector<std::string> allow;  // command keys
    std::vector<std::string> deny;
    bool has_scope = false;
    Scope scope;
    std::string plugin;  // "" for the app's own manifest
};

struct Manifest {
    bool core = false;
    std::string plugin;  // "" for __app-acl__
    std::map<std::string, json> permissions;
    std::map<std::string, std::vector<std::string>> sets;
};

// "show" of plugin "window" becomes "plugin:window|show"; an app command keeps its bare name.
// These keys must equal the command text given to check_command.
std::string command_key(const Manifest& m, const std::string& cmd) {
    if (m.plugin.empty()) return cmd;
    return "plugin:" + m.plugin + "|" + cmd;
}

// Lets a command "set_title" be granted as "allow-set-title"; the command key itself keeps its
// underscores.
std::string dashed(std::string s) {
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    return s;
}

// Parses one allow or deny list. A single bad entry fails the whole list, so a mistyped deny
// pattern cannot drop out unnoticed.
Result<std::vector<UrlPattern>> patterns(const json& list, const std::vector<std::string>& fetch) {
    std::vector<UrlPattern> out;
    auto add = [&](const std::string& text) -> Result<void> {
        auto p = parse_url_pattern(text);
        if (!p) return Err("invalid URL pattern in permissions: " + text);
        out.push_back(std::move(*p));
        return Ok();
    };
    // The placeholder stands for the whole list, as a plain string; inside an array it would fail
    // as an entry without a url.
    if (list.is_string() && list.get<std::string>() == "$FETCH_ALLOW_LIST") {
        for (const auto& f : fetch)
            VEYO_TRY(add(f));
        return out;
    }
    if (!list.is_array()) return Err("a scope list must be an array");
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) {
            return Err("a scope entry needs a \"url\" text");
        }
        VEYO_TRY(add(entry["url"].get<std::string>()));
    }
    return out;
}

class Resolver {
  public:
    std::map<std::string, Manifest> manifests;  // by plugin name; "__app-acl__" for the app
    std::vector<std::string> fetch;

    Result<void> resolve(const std::string& id, std::vector<Resolved>& out,
                         std::set<std::string>& seen) {
        // seen holds only the ids on the current path, as each is erased once done. Two sets may
        // therefore share a permission, while an id that leads back to itself ends in an error
        // instead of endless recursion.
        if (!seen.insert(id).second) return Err("permission cycle at " + id);
        std::string manifest_name, name;
        auto first = id.find(':');
        // "allow-x" is sought in the app's manifest and "window:allow-show" in that of "window".
        // So is "core:window:allow-show", where "core" is only a prefix; "core:default" has no
        // second colon and needs a manifest named "core".
        if (first == std::string::npos) {
            manifest_name = "__app-acl__";
            name = id;
        } else {
            manifest_name = id.substr(0, first);
            name = id.substr(first + 1);
            auto second = name.find(':');
            if (manifest_name == "core" && second != std::string::npos) {
                manifest_name = name.substr(0, second);
                name = name.substr(second + 1);
            }
        }
        auto m = manifests.find(manifest_name);
        if (m == manifests.end()) return Err("unknown permission " + id);
        const Manifest& man = m->second;
        // Sets are looked up first, so a set hides a permission of the same name.
        if (auto s = man.sets.find(name); s != man.sets.end()) {
            for (const auto& member : s->second) {
                std::string full = member;
                // A bare member belongs to the set's own manifest: in the core plugin "window",
                // "allow-show" becomes "core:window:allow-show". Without the prefix it would be
                // sought among the app's permissions.
                if (member.find(':') == std::string::npos && !man.plugin.empty()) {
                    full = (man.core ? "core:" : "") + man.plugin + ":" + member;
                }
                VEYO_TRY(resolve(full, out, seen));
            }
            seen.erase(id);
            return Ok();
        }
        auto p = man.permissions.find(name);
        if (p == man.permissions.end()) return Err("unknown permission " + id);
        Resolved r;
        r.plugin = man.plugin;
        const json& perm = p->second;
        if (perm.contains("commands")) {
            for (const auto& c : perm["commands"].value("allow", json::array())) {
                r.allow.push_back(command_key(man, c.get<std::string>()));
            }
            for (const auto& c : perm["commands"].value("deny", json::array())) {
                r.deny.push_back(command_key(man, c.get<std::string>()));
            }
        }
        if (perm.contains("scope")) {
            r.has_scope = true;
            auto allow = patterns(perm["scope"].value("allow", json::array()), fetch);
            if (!allow) return std::move(allow).take_error();
            auto deny = patterns(perm["scope"].value("deny", json::array()), fetch);
            if (!deny) return std::move(deny).take_error();
            r.scope = Scope{std::move(*allow), std::move(*deny)};
        }
        out.push_back(std::move(r));
        seen.erase(id);
        return Ok();
    }
};

// Each listed command gains an allow and a deny permission without the manifest spelling them out.
// Values of the wrong type throw here and are caught in build_permission_table.
Result<void> load_plugins(Resolver& res, std::string_view text) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.contains("plugins")) return Err("plugin manifests unreadable");
    for (const auto& [name, p] : doc["plugins"].items()) {
        Manifest m;
        m.plugin = name;
        m.core = p.value("core", false);
        for (const auto& c : p.value("commands", json::array())) {
            std::string cmd = c.get<std::string>();
            m.permissions["allow-" + dashed(cmd)] = json{{"commands", {{"allow", {cmd}}}}};
            m.permissions["deny-" + dashed(cmd)] = json{{"commands", {{"deny", {cmd}}}}};
        }
        // Runs after the generated permissions, so a listed one with the same identifier replaces
        // them.
        for (const auto& extra : p.value("permissions", json::array())) {
            m.permissions[extra.at("identifier").get<std::string>()] = extra;
        }
        if (p.contains("default")) m.sets["default"] = p["default"].get<std::vector<std::string>>();
        res.manifests[name] = std::move(m);
    }
    return Ok();
}

}  // namespace

std::string acl_refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

namespace {
Result<PermissionTable> build_table(std::string_view plugins_json,
                                    const std::vector<std::string>& app_acl_jsons,
                                    const std::vector<std::string>& capability_jsons,
                                    const std::vector<std::string>& fetch_allow_list) {
    Resolver res;
    res.fetch = fetch_allow_list;
    VEYO_TRY(load_plugins(res, plugins_json));
    Manifest app;
    for (const auto& text : app_acl_jsons) {
        json doc = json::parse(text, nullptr, false);
        if (doc.is_discarded()) return Err("app permission file unreadable");
        for (const auto& p : doc.value("permissions", json::array())) {
            app.permissions[p.at("identifier").get<std::string>()] = p;
        }
    }
    res.manifests["__app-acl__"] = std::move(app);

    PermissionTable table;
    std::set<std::string> denied;
    int next_scope = 1;
    for (const auto& text : capability_jsons) {
        json cap = json::parse(text, nullptr, false);
        if (cap.is_discarded()) return Err("capability file unreadable");
        // Copied into each grant of this capability. Without "windows" and "webviews" both lists
        // are empty and the grants match no caller.
        Grant base;
        base.local_only = cap.value("local", true);
        base.windows = cap.value("windows", std::vector<std::string>{});
        base.webviews = cap.value("webviews", std::vector<std::string>{});
        for (const auto& entry : cap.value("permissions", json::array())) {
            std::vector<Resolved> resolved;
            std::set<std::string> seen;
            std::string id = entry.is_string() ? entry.get<std::string>()
                                               : entry.at("identifier").get<std::string>();
            VEYO_TRY(res.resolve(id, resolved, seen));
            // A capability entry with its own allow/deny gives each of its commands a
            // numbered scope of its own.
            std::optional<Scope> entry_scope;
            if (entry.is_object() && (entry.contains("allow") || entry.contains("deny"))) {
                auto allow = patterns(entry.value("allow", json::array()), res.fetch);
                if (!allow) return std::move(allow).take_error();
                auto deny = patterns(entry.value("deny", json::array()), res.fetch);
                if (!deny) return std::move(deny).take_error();
                entry_scope = Scope{std::move(*allow), std::move(*deny)};
            }
            for (auto& r : resolved) {
                // A permission with a scope but no commands applies to its whole plugin: its
                // patterns join those from other capabilities, with no tie to this one's windows.
                if (r.has_scope && r.allow.empty() && r.deny.empty()) {
                    auto& ps = table.plugin_scopes[r.plugin];
                    for (auto& a : r.scope.allow)
                        ps.allow.push_back(a);
                    for (auto& d : r.scope.deny)
                        ps.deny.push_back(d);
                }
                for (const auto& key : r.deny)
                    denied.insert(key);
                for (const auto& key : r.allow) {
                    Grant g = base;
                    // The entry's own scope replaces the permission's; they are not merged. If the
                    // first scoped permission allows two commands, they get numbers 1 and 2, each
                    // with its own copy. With neither scope, g.scope stays unset.
                    if (entry_scope || r.has_scope) {
                        g.scope = next_scope;
                        table.scopes[next_scope++] = entry_scope ? *entry_scope : r.scope;
                    }
                    table.commands[key].push_back(std::move(g));
                }
            }
        }
    }
    // Done after all capabilities, so a denial wins whatever the file order, and takes the command
    // from every window, not just those of the capability that denies it.
    for (const auto& key : denied)
        table.commands.erase(key);
    return table;
}
}  // namespace

Result<PermissionTable> build_permission_table(std::string_view plugins_json,
                                               const std::vector<std::string>& app_acl_jsons,
                                               const std::vector<std::string>& capability_jsons,
                                               const std::vector<std::string>& fetch_allow_list) {
    // The JSON library throws on a missing key or a wrong type; caught here, that reaches the
    // caller as an ordinary error result.
    try {
        return build_table(plugins_json, app_acl_jsons, capability_jsons, fetch_allow_list);
    } catch (const std::exception& e) {
        return Err(std::string("permission data malformed: ") + e.what());
    }
}

// Grants are tried in table order and the first that fits is returned; a window or a webview match
// is enough. The pointer leads into table, so it holds only while table lives unchanged.
Result<const Grant*> check_command(const PermissionTable& table, std::string_view command,
                                   const Caller& caller) {
    auto it = table.commands.find(std::string(command));
    if (it != table.commands.end()) {
        for (const auto& g : it->second) {
            if (g.local_only && !caller.local) continue;
            bool window_ok = false;
            for (const auto& w : g.windows)
                window_ok = window_ok || glob_match(w, caller.window);
            for (const auto& w : g.webviews)
                window_ok = window_ok || glob_match(w, caller.webview);
            if (window_ok) return &g;
        }
    }
    return Err(acl_refusal(command));
}

// Gathers patterns from all matching grants, where check_command stops at the first. A command
// that is not in the table gets empty lists.
Scope command_scope(const PermissionTable& table, std::string_view command, const Caller& caller) {
    Scope out;
    auto it = table.commands.find(std::string(command));
    if (it == table.commands.end()) return out;
    for (const auto& g : it->second) {
        if (g.local_only && !caller.local) continue;
        bool window_ok = false;
        for (const auto& w : g.windows)
            window_ok = window_ok || glob_match(w, caller.window);
        if (!window_ok || !g.scope) continue;
        // The lookup finds its number because build_table stores a scope under each one it hands
        // out.
        const Scope& s = table.scopes.at(*g.scope);
        out.allow.insert(out.allow.end(), s.allow.begin(), s.allow.end());
        out.deny.insert(out.deny.end(), s.deny.begin(), s.deny.end());
    }
    std::string key(command);
    if (key.starts_with("plugin:")) {
        // In "plugin:window|show" the bar is at index 13, so 13 - 7 = 6 characters from index 7
        // give "window".
        std::string plugin = key.substr(7, key.find('|') - 7);
        // Added even when no grant above matched the caller, so patterns in the result do not mean
        // the command is allowed; check_command decides that.
        if (auto ps = table.plugin_scopes.find(plugin); ps != table.plugin_scopes.end()) {
            out.allow.insert(out.allow.end(), ps->second.allow.begin(), ps->second.allow.end());
            out.deny.insert(out.deny.end(), ps->second.deny.begin(), ps->second.deny.end());
        }
    }
    return out;
}

}  // namespace veyo::shell

#include "platform/shell/config.h"
#include "platform/shell/embedded_data.h"

namespace veyo::shell {

Result<PermissionTable> built_in_permission_table() {
    auto hosts = built_in_host_sources();
    if (!hosts) return std::move(hosts).take_error();
    return built_in_permission_table(hosts->fetch_allow_list);
}

Result<PermissionTable> built_in_permission_table(
    const std::vector<std::string>& fetch_allow_list) {
    std::vector<std::string> app_acl, capabilities;
    for (const char* text : embedded::kCapabilityFiles) {
        // This parse only sorts the files: one with a "manifest" key holds app permissions, any
        // other is a capability. The text itself is passed on and parsed again in build_table.
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded()) return Err("capability file unreadable");
        (doc.contains("manifest") ? app_acl : capabilities).emplace_back(text);
    }
    return build_permission_table(embedded::kPluginsJson, app_acl, capabilities, fetch_allow_list);
}

}  // namespace veyo::shell
