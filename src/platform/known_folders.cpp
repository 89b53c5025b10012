/*
 * Works out the user's data, documents and config folders from environment variables, falling back
 * to the usual places under the home folder. The resolvers read variables through the EnvLookup
 * they are given, with process_environment as the real one, and return paths without creating or
 * checking the folders. Besides the environment, the documents lookup reads user-dirs.dirs and the
 * config lookup may ask the password database.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace veyo::platform {

namespace fs = std::filesystem;

EnvLookup process_environment() {
    // Tells an unset variable (nullopt) from an empty one, and copies the value because getenv's
    // pointer may not outlive a later change to the environment.
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

namespace {

Result<fs::path> home_dir(const EnvLookup& env) {
    auto home = env("HOME");
    if (!home || home->empty() || fs::path(*home).is_relative()) {
        return Err("HOME is not set to an absolute path");
    }
    return fs::path(*home);
}

// An XDG base variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_env(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || value->empty() || fs::path(*value).is_relative()) return std::nullopt;
    return fs::path(*value);
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a quoted "$HOME/..." or absolute
// path. nullopt when the file or the line is absent or malformed.
std::optional<fs::path> documents_from_user_dirs(const fs::path& file, const fs::path& home) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::optional<fs::path> found;
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t");
        // Lines for other folders and lines starting with "#" fail this comparison. The loop runs
        // to the end of the file, so the last valid entry wins.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        auto end = value.find_last_not_of(" \t\r");
        value = end == std::string::npos ? "" : value.substr(0, end + 1);
        // The size check keeps a lone quote from passing as both the opening and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            // "$HOME/Docs" leaves "/Docs", while "$HOMEX/Docs" leaves "X/Docs" and is skipped. The
            // slash is cut off before joining, since appending an absolute path would replace
            // home.
            std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') continue;
            found = rest.empty() ? home : home / fs::path(rest.substr(1));
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

// Makes paths comparable by text, without touching the disk: "/home/a/" and "/home/a/." both
// become "/home/a", while "/" stays as it is.
fs::path normalized(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (!out.has_filename() && out != out.root_path()) out = out.parent_path();
    return out;
}

}  // namespace

Result<fs::path> resolve_app_data_dir(std::string_view app_identifier, const EnvLookup& env) {
    if (app_identifier.empty()) return Err("the application identifier is empty");
    if (auto data = absolute_env(env, "XDG_DATA_HOME")) return *data / std::string(app_identifier);
    auto home = home_dir(env);
    if (!home) return std::move(home).take_error();
    return *home / ".local" / "share" / std::string(app_identifier);
}

Result<fs::path> resolve_documents_dir(const EnvLookup& env) {
    auto home = home_dir(env);
    if (!home) return std::move(home).take_error();
    // user-dirs.dirs is looked for in the config folder, which XDG_CONFIG_HOME may move away from
    // ~/.config.
    fs::path config = absolute_env(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
    auto documents = documents_from_user_dirs(config / "user-dirs.dirs", *home);
    // A Documents entry equal to the home folder means "disabled" to the XDG tools.
    if (documents && normalized(*documents) != normalized(*home)) return normalized(*documents);
    return *home / "Documents";
}

Result<fs::path> resolve_config_dir(std::string_view app_identifier, const EnvLookup& env) {
    // The identifier must be a single folder name; a slash or ".." could lead outside the base
    // folder.
    if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos ||
        app_identifier == "." || app_identifier == "..") {
        return Err("Invalid application identifier for the config folder");
    }
    fs::path base;
    if (auto xdg = absolute_env(env, "XDG_CONFIG_HOME")) {
        base = *xdg;
    } else if (auto home = absolute_env(env, "HOME")) {
        // A relative or empty HOME does not get here; the password database entry is tried
        // instead.
        base = *home / ".config";
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
        // Copied into a path at once, because getpwuid's result lives in storage that later calls
        // may overwrite.
        base = fs::path(pw->pw_dir) / ".config";
    } else {
        return Err("Cannot find the user's config folder: HOME is not set");
    }
    return base / fs::path(std::string(app_identifier));
}

}  // namespace veyo::platform
