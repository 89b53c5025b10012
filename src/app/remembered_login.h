#pragma once

// The remembered login of the login screen: one credential-store entry holding the JSON
// of the pair, plus a short-lived copy in process memory that answers a load for two
// minutes after a save or load when the store cannot.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/locked.h"
#include "common/result.h"
#include "platform/credential_store.h"

namespace veyo::app {

struct RememberedLogin {
    std::string email;     // trimmed of white space
    std::string password;  // exactly as typed
};

inline constexpr std::string_view kRememberLoginUser = "remember-password-login";
// Older versions kept the entry here; it is read, moved and deleted, never written.
inline constexpr std::string_view kLegacyLoginService = "com.veyo.desktop-app/login";
// The current service: the application identifier followed by "/login".
std::string login_service_name(std::string_view app_identifier);

// {"email":...,"password":...}, compact. Fails only for text that is not UTF-8.
Result<std::string> write_remembered_login(const RememberedLogin& login);
// The object with both keys (others ignored) or an array of the two texts. Error texts
// name "struct RememberedLogin" and never quote the document's content.
Result<RememberedLogin> read_remembered_login(std::string_view json_text);

// The recent-login slot. Process-wide in the program; tests make their own.
inline constexpr std::chrono::seconds kRecentLoginLifetime{120};
struct RecentLoginSlot {
    struct Filled {
        RememberedLogin login;
        std::chrono::steady_clock::time_point at;
    };
    Locked<std::optional<Filled>> slot{"Recent login"};
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};
RecentLoginSlot& process_recent_login_slot();

// Filling and clearing leave a poisoned slot alone; reading a poisoned slot finds it empty.
void remember_recent_login(RecentLoginSlot& slot, const RememberedLogin& login);
std::optional<RememberedLogin> recent_login(RecentLoginSlot& slot);
void clear_recent_login(RecentLoginSlot& slot);

// One entry of the store under our user name.
struct LoginEntry {
    platform::CredentialStore* store = nullptr;
    std::string service;
    std::string user;
};
Result<LoginEntry> open_login_entry(platform::CredentialStore& store, std::string_view service);
// The decoded pair; none when there is no entry.
Result<std::optional<RememberedLogin>> read_login_entry(const LoginEntry& entry);

struct RememberedLoginEnv {
    std::shared_ptr<platform::CredentialStore> store;
    std::string service;  // login_service_name(application identifier)
    RecentLoginSlot* recent = &process_recent_login_slot();
    // The read-back pauses of a save.
    std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
};

// The command bodies. Every error is the bare text the page receives.
// True when a read-back returned the saved pair.
Result<bool> save_login_remember(const RememberedLoginEnv& env, std::string_view email,
                                 std::string_view password);
Result<std::optional<RememberedLogin>> load_login_remember(const RememberedLoginEnv& env);
Result<void> clear_login_remember(const RememberedLoginEnv& env);

}  // namespace veyo::app
