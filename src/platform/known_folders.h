#pragma once

// Where the program keeps its data on a freedesktop system: the application data folder
// ($XDG_DATA_HOME/<app identifier>, default ~/.local/share/<app identifier>) and the
// user's Documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents).
// The environment is passed in so tests can point both at temporary folders.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace veyo::platform {

// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The real process environment.
EnvLookup process_environment();

// Not created here: the caller makes it with owner-only permissions.
Result<std::filesystem::path> resolve_app_data_dir(std::string_view app_identifier,
                                                   const EnvLookup& env);

Result<std::filesystem::path> resolve_documents_dir(const EnvLookup& env);

// The user's config folder of this program: $XDG_CONFIG_HOME (when set to an absolute
// path), else $HOME/.config, else the account's home from the password database, joined
// with the application identifier (one plain folder name).
Result<std::filesystem::path> resolve_config_dir(std::string_view app_identifier,
                                                 const EnvLookup& env);

}  // namespace veyo::platform
