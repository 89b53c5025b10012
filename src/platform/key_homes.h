#pragma once

// The homes of the user's data protection key.
//
// Where the key lives. A key has exactly one home per installation. The homes a build
// knows are handed to find_or_make_user_key in order of preference (the credential store
// first once the shell adds it, the key file last). The home that holds the key is
// recorded by name in the file "data-protection-home" of the user's config folder
// ($XDG_CONFIG_HOME/<app identifier>, default ~/.config/<app identifier>), never beside
// manifests.db:
//   - A record names the home: the key is read from that home only. When that home cannot
//     be read, or no longer holds a key, the lookup fails with a clear text and no key is
//     made, because a second key would leave every value sealed under the first unreadable
//     for good while looking healthy.
//   - No record yet: a home that already holds a key (the record was lost, or an earlier
//     start stopped between storing the key and recording it) is adopted and recorded.
//     Otherwise a new key is made and stored in the first home that takes it, and only
//     then is that home recorded.
//   - A key whose recorded home is less preferred than a home that now answers is moved
//     there: written, read back and compared, recorded, and only then removed from the
//     old home. Any failure on the way keeps the old home as it was.
// The lookup runs once at set-up; a home that can block (the credential store) keeps its
// own short time-out.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/data_protection.h"

namespace veyo::platform {

// One place a user key can live.
class KeyHome {
  public:
    virtual ~KeyHome() = default;
    // The name written in the home record; stable across versions.
    virtual std::string name() const = 0;
    // The key held here, none when this home holds no key, an error when it cannot be read.
    virtual Result<std::optional<UserKey>> load() = 0;
    // Stores a key in a home that holds none; never replaces a key already there.
    virtual Result<void> store(const UserKey& key) = 0;
    // Forgets the key held here (after it has moved to a preferred home).
    virtual Result<void> remove() = 0;
};

// The key-file home: "data-protection.key" in config_dir, 0600, the 32 raw key bytes.
inline constexpr std::string_view kKeyFileHomeName = "key-file";
std::filesystem::path key_file_path(const std::filesystem::path& config_dir);
std::unique_ptr<KeyHome> make_key_file_home(std::filesystem::path config_dir);

// The home record: one line naming the home, in config_dir.
std::filesystem::path key_home_record_path(const std::filesystem::path& config_dir);

// Finds the user's key as described at the top of this file. homes is in order of
// preference and must name each home once.
Result<UserKey> find_or_make_user_key(const std::filesystem::path& config_dir,
                                      const std::vector<KeyHome*>& homes);

// The protector for set-up: sealing under the user's key, or, when the key cannot be
// found, a protector that fails every call with that reason (the program still starts;
// only the protected settings are unavailable).
std::shared_ptr<DataProtector> open_user_data_protector(const std::filesystem::path& config_dir,
                                                        const std::vector<KeyHome*>& homes);

// The same for the program: the config folder of app_identifier (known_folders), the given
// preferred homes (the credential store) and then the key file there.
std::shared_ptr<DataProtector> open_app_data_protector(
    std::string_view app_identifier, const std::vector<KeyHome*>& preferred_homes = {});

}  // namespace veyo::platform
