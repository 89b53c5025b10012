#pragma once

// The operating system's credential store: secrets kept per user across runs, each
// addressed by a service name and a user name. On Linux this is the Secret Service
// (gnome-keyring, KeePassXC, ...), reached without ever prompting: a locked or missing
// keyring is an error of the store, not a password dialog.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace veyo::platform {

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The entry's secret as UTF-8 text; none when there is no such entry.
    virtual Result<std::optional<std::string>> get(std::string_view service,
                                                   std::string_view user) = 0;
    // Creates the entry or replaces its secret.
    virtual Result<void> set(std::string_view service, std::string_view user,
                             std::string_view secret) = 0;
    // True when an entry was deleted, false when there was none.
    virtual Result<bool> remove(std::string_view service, std::string_view user) = 0;
};

// Names every store accepts: non-empty UTF-8 without NUL, at most 1024 bytes.
Result<void> check_credential_names(std::string_view service, std::string_view user);

inline constexpr std::chrono::milliseconds kSecretServiceTimeout{3000};

struct SecretServiceOptions {
    // The schema our entries carry ("xdg:schema"); entries of other programs never match.
    std::string schema_name;
    // Each operation gives up after this long (a busy or hung keyring daemon must not
    // freeze the window).
    std::chrono::milliseconds timeout = kSecretServiceTimeout;
};

// The Secret Service on the session bus. Safe to call from any thread; each call blocks
// its caller for at most about options.timeout.
std::shared_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options);

// Makes the run's connection to the session bus and initialises libsecret's classes, on a
// thread of its own while the caller waits at most `timeout`. Call it once, before any store
// is used and before the calling thread starts the web view: a store's calls then register
// no GLib type and initialise no class on their threads. GLib's type registration can
// deadlock between two threads that register at once, and WebKit registers its own on the
// calling thread as it starts. When the bus cannot be reached in time, or refuses, every
// call of every store in this run fails at once with that reason (also returned here).
Result<void> prepare_secret_service_threads(std::chrono::milliseconds timeout);

// A store in process memory, for tests. Faults can be injected per operation.
class MemoryCredentialStore final : public CredentialStore {
  public:
    enum class Op { get, set, remove };
    // Returns an error text to make that call fail (nothing changes), or none to let it run.
    using Fault = std::function<std::optional<std::string>(Op, std::string_view service,
                                                           std::string_view user)>;

    Result<std::optional<std::string>> get(std::string_view service,
                                           std::string_view user) override;
    Result<void> set(std::string_view service, std::string_view user,
                     std::string_view secret) override;
    Result<bool> remove(std::string_view service, std::string_view user) override;

    void set_fault(Fault fault);
    // While on, set reports success but keeps nothing.
    void set_drop_writes(bool drop);

    // Direct access that bypasses faults and the call log.
    void put(std::string_view service, std::string_view user, std::string secret);
    std::optional<std::string> peek(std::string_view service, std::string_view user) const;
    std::size_t size() const;

    // One line per call that reached the store, e.g. "set svc/login", in call order.
    std::vector<std::string> calls() const;

  private:
    using Key = std::pair<std::string, std::string>;

    std::optional<std::string> fault_for(Op op, std::string_view service, std::string_view user,
                                         std::string_view verb);

    mutable std::mutex mutex_;
    std::map<Key, std::string> entries_;
    Fault fault_;
    bool drop_writes_ = false;
    std::vector<std::string> calls_;
};

}  // namespace veyo::platform
