/*
 * Checks entry names and implements an in-memory store that can be told to fail. Its get, set and
 * remove share one path: the names are checked, then the call is logged and the injected fault
 * consulted, and only then is the map touched. A call with bad names therefore leaves no log line,
 * while a call that a fault makes fail does. The mutex is taken separately for the log and for the
 * map, so calls from two threads can interleave between the two steps.
 */
#include "platform/credential_store.h"

#include "common/utf8.h"

namespace veyo::platform {

namespace {

constexpr std::size_t kMaxNameSize = 1024;

// The limit counts bytes, not characters: 1024 bytes pass, but 600 two-byte characters make 1200
// and are refused.
bool acceptable_name(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameSize &&
           name.find('\0') == std::string_view::npos && is_valid_utf8(name);
}

}  // namespace

Result<void> check_credential_names(std::string_view service, std::string_view user) {
    if (!acceptable_name(service)) {
        return Err(
            "The credential store refuses the service name: it must be 1 to 1024 bytes "
            "of UTF-8 text without NUL");
    }
    if (!acceptable_name(user)) {
        return Err(
            "The credential store refuses the user name: it must be 1 to 1024 bytes of "
            "UTF-8 text without NUL");
    }
    return Ok();
}

std::optional<std::string> MemoryCredentialStore::fault_for(Op op, std::string_view service,
                                                            std::string_view user,
                                                            std::string_view verb) {
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::string(verb) + " " + std::string(service) + "/" + std::string(user));
        // The fault is copied under the lock and run after its release. It may then call back into
        // this store, even set_fault, without deadlocking on the non-recursive mutex.
        fault = fault_;
    }
    if (!fault) return std::nullopt;
    return fault(op, service, user);
}

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view service,
                                                              std::string_view user) {
    VEYO_TRY(check_credential_names(service, user));
    if (auto fault = fault_for(Op::get, service, user, "get")) return Err(std::move(*fault));
    return peek(service, user);
}

Result<void> MemoryCredentialStore::set(std::string_view service, std::string_view user,
                                        std::string_view secret) {
    VEYO_TRY(check_credential_names(service, user));
    if (auto fault = fault_for(Op::set, service, user, "set")) return Err(std::move(*fault));
    // Checked after the fault, so a secret that is not UTF-8 is still logged, and an injected
    // error takes precedence over this one.
    if (!is_valid_utf8(secret)) return Err("The credential store keeps only UTF-8 text");
    std::lock_guard<std::mutex> lock(mutex_);
    // While writes are dropped, an existing entry keeps its old secret and a new one does not
    // appear, yet the caller sees success.
    if (!drop_writes_) entries_[Key(service, user)] = std::string(secret);
    return Ok();
}

Result<bool> MemoryCredentialStore::remove(std::string_view service, std::string_view user) {
    VEYO_TRY(check_credential_names(service, user));
    if (auto fault = fault_for(Op::remove, service, user, "remove")) {
        return Err(std::move(*fault));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.erase(Key(service, user)) > 0;
}

// An empty function turns fault injection off again.
void MemoryCredentialStore::set_fault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = std::move(fault);
}

void MemoryCredentialStore::set_drop_writes(bool drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_writes_ = drop;
}

// Skips the name and UTF-8 checks too, and writes even while set_drop_writes is on.
void MemoryCredentialStore::put(std::string_view service, std::string_view user,
                                std::string secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[Key(service, user)] = std::move(secret);
}

// Hands out a copy made under the lock, so later changes to the entry do not affect it.
std::optional<std::string> MemoryCredentialStore::peek(std::string_view service,
                                                       std::string_view user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(Key(service, user));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::size_t MemoryCredentialStore::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::vector<std::string> MemoryCredentialStore::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

}  // namespace veyo::platform
