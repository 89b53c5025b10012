#pragma once

// The login the login screen may remember: one credential-store entry, plus a copy in
// memory that answers loads for 120 s when the store cannot.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "common/locked.h"
#include "platform/credential_store.h"

namespace veyo::app {

struct RememberedLogin {
    std::string email;
    std::string password;
};

inline constexpr std::string_view kLoginUser = "remember-password-login";
inline constexpr std::string_view kLegacyLoginService = "com.veyo.desktop-app/login";
inline constexpr auto kRecentLoginLifetime = std::chrono::seconds(120);

// {"email":...,"password":...}, compact.
Result<std::string> encode_remembered_login(const RememberedLogin& login);
// That object (other keys ignored) or an array of the two texts.
Result<RememberedLogin> decode_remembered_login(std::string_view json_text);

struct RememberedLoginStore {
    std::shared_ptr<platform::CredentialStore> store;
    std::string service;  // "<application identifier>/login"
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    std::function<void(std::chrono::milliseconds)> sleep;  // read-back pauses
    struct Recent {
        std::optional<RememberedLogin> login;
        std::chrono::steady_clock::time_point at{};
    };
    Locked<Recent> recent{"Recent login"};

    RememberedLoginStore(std::shared_ptr<platform::CredentialStore> s, std::string svc);
};

void remember_recent_login(RememberedLoginStore& s, const RememberedLogin& login);
std::optional<RememberedLogin> recent_login(RememberedLoginStore& s);

// The three command bodies; failures are bare texts.
CommandResult save_login_remember(RememberedLoginStore& s, std::string_view email,
                                  std::string_view password);
CommandResult load_login_remember(RememberedLoginStore& s);
CommandResult clear_login_remember(RememberedLoginStore& s);

}  // namespace veyo::app
