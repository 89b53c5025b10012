#pragma once

// The operating system's credential store, addressed by service and user name. On Linux
// the Secret Service, always without prompting: a locked or absent keyring is an error
// of the store, never a password dialog.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace veyo::platform {

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret, none when no entry exists, an error text for any other failure.
    virtual Result<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view user) = 0;
    // Creates or replaces the entry.
    virtual Result<void> write(std::string_view service, std::string_view user,
                               std::string_view secret) = 0;
    // True when an entry was removed, false when there was none.
    virtual Result<bool> remove(std::string_view service, std::string_view user) = 0;
};

// The Secret Service of the session bus; every call gives up after `timeout`.
std::shared_ptr<CredentialStore> make_secret_service_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// An in-memory store for tests.
std::shared_ptr<CredentialStore> make_memory_credential_store();

}  // namespace veyo::platform
