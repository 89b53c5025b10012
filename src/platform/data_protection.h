#pragma once

// Per-user data protection: values the page asks us to keep private (its sign-in record,
// its copy of the remembered login) are sealed with AES-256-GCM under one random key per
// user before they reach the disk.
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

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace veyo::platform {

inline constexpr std::size_t kUserKeySize = 32;

// The raw key. Wiped from memory when dropped.
struct UserKey {
    std::array<unsigned char, kUserKeySize> bytes{};

    UserKey() = default;
    UserKey(const UserKey&) = default;
    UserKey& operator=(const UserKey&) = default;
    ~UserKey();

    bool operator==(const UserKey& other) const;
};

// A key from the operating system's random source.
Result<UserKey> make_random_user_key();

// Seals and opens byte strings. Implementations are safe to call from any thread.
class DataProtector {
  public:
    virtual ~DataProtector() = default;
    virtual Result<std::string> seal(std::string_view plain) const = 0;
    virtual Result<std::string> open(std::string_view sealed) const = 0;
};

// Sealed form, version 1: "VYDP", the version byte 0x01, a random 12-byte nonce, the
// ciphertext and the 16-byte GCM tag. The first five bytes are authenticated too.
std::shared_ptr<DataProtector> make_aes_gcm_protector(const UserKey& key);

// A protector with a fresh random key held only in memory (tests, throw-away stores).
std::shared_ptr<DataProtector> make_memory_protector();

// A protector whose every seal and open fails with "Data protection is unavailable: "
// followed by the reason; used when the user's key cannot be found.
std::shared_ptr<DataProtector> make_unavailable_protector(std::string reason);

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

// The user's config folder of this program: $XDG_CONFIG_HOME (when set to an absolute
// path), else $HOME/.config, else the account's home from the password database, joined
// with the application identifier.
Result<std::filesystem::path> user_config_dir(std::string_view app_identifier);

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

// The same for the program: the config folder of app_identifier, the given preferred homes
// (the credential store) and then the key file there.
std::shared_ptr<DataProtector> open_app_data_protector(
    std::string_view app_identifier, const std::vector<KeyHome*>& preferred_homes = {});

}  // namespace veyo::platform
