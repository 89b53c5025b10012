/*
 * Keeps secrets in a map that lives as long as the store object. Each operation holds the one
 * mutex for its whole body, so it is atomic towards the others, and secrets are copied in and out
 * so that no caller holds a reference into the map.
 */
#include <map>
#include <mutex>

#include "platform/credential_store.h"

namespace veyo::platform {
namespace {

class MemoryStore : public CredentialStore {
  public:
    Result<std::optional<std::string>> read(std::string_view service,
                                            std::string_view user) override {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key(service, user));
        if (it == entries_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> write(std::string_view service, std::string_view user,
                       std::string_view secret) override {
        std::lock_guard lock(mutex_);
        entries_[key(service, user)] = std::string(secret);
        return Ok();
    }
    Result<bool> remove(std::string_view service, std::string_view user) override {
        std::lock_guard lock(mutex_);
        return entries_.erase(key(service, user)) > 0;
    }

  private:
    // A pair rather than joined text keeps names apart: ("a", "b/c") and ("a/b", "c") would both
    // join to "a/b/c".
    static std::pair<std::string, std::string> key(std::string_view s, std::string_view u) {
        return {std::string(s), std::string(u)};
    }
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_memory_credential_store() {
    return std::make_shared<MemoryStore>();
}

}  // namespace veyo::platform
