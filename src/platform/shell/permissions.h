#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/shell/url_pattern.h"

namespace veyo::shell {

// Who may call a command: granted to the app's own content, to windows whose name
// matches one of `windows`.
struct Grant {
    bool local_only = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<int> scope;  // index into PermissionTable::scopes, counted from 1
};

struct Scope {
    std::vector<UrlPattern> allow;
    std::vector<UrlPattern> deny;
};

// The resolved permissions: command key ("get_app_setting", "plugin:window|show") to its
// grants, numbered command scopes and plugin-wide scopes.
struct PermissionTable {
    std::map<std::string, std::vector<Grant>> commands;
    std::map<int, Scope> scopes;
    std::map<std::string, Scope> plugin_scopes;
};

// Who is calling.
struct Caller {
    std::string window;
    std::string webview;
    bool local = true;  // the top document comes from the app's own origin
};

// Resolves the capability files against the plugin manifests and the app's own
// manifest. `fetch_allow_list` replaces the "$FETCH_ALLOW_LIST" placeholder of a scope.
Result<PermissionTable> build_permission_table(std::string_view plugins_json,
                                               const std::vector<std::string>& app_acl_jsons,
                                               const std::vector<std::string>& capability_jsons,
                                               const std::vector<std::string>& fetch_allow_list);

// The table built from the files compiled into the program, with the built-in host
// settings' fetch allow-list, or with `fetch_allow_list`.
Result<PermissionTable> built_in_permission_table();
Result<PermissionTable> built_in_permission_table(const std::vector<std::string>& fetch_allow_list);

std::string acl_refusal(std::string_view command);

// The grant that lets `caller` run `command`, or "Command {} not allowed by ACL".
Result<const Grant*> check_command(const PermissionTable& table, std::string_view command,
                                   const Caller& caller);

// The allow and deny patterns that apply to `command` for `caller`: its numbered scopes
// and its plugin's scope together.
Scope command_scope(const PermissionTable& table, std::string_view command, const Caller& caller);

}  // namespace veyo::shell
