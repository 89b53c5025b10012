#pragma once

// Per-user data protection: values the page asks us to keep private (its sign-in record,
// its copy of the remembered login) are sealed with AES-256-GCM under one random key per
// user before they reach the disk.
//
// Where the key lives and how it is found: platform/key_homes.h.

#include <array>
#include <cstddef>
#include <filesystem>
#include <future>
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
    // False while the key is still being looked up: seal and open would wait for it.
    virtual bool key_known() const { return true; }
};

// Sealed form, version 1: "VYDP", the version byte 0x01, a random 12-byte nonce, the
// ciphertext and the 16-byte GCM tag. The first five bytes are authenticated too.
std::shared_ptr<DataProtector> make_aes_gcm_protector(const UserKey& key);

// A protector with a fresh random key held only in memory (tests, throw-away stores).
std::shared_ptr<DataProtector> make_memory_protector();

// A protector whose every seal and open fails with "Data protection is unavailable: "
// followed by the reason; used when the user's key cannot be found.
std::shared_ptr<DataProtector> make_unavailable_protector(std::string reason);

// A protector whose key is still being looked up (on a thread of its own, while the
// program starts): each call waits for the lookup, then seals or opens with the protector
// it found, whose errors are its own.
std::shared_ptr<DataProtector> make_pending_protector(
    std::shared_future<std::shared_ptr<DataProtector>> lookup);

}  // namespace veyo::platform
