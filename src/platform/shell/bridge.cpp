/*
 * Checks the page's posted JSON calls against a per-launch secret, builds the JSON records for
 * events going back, and keeps the table of event listeners. A message passes through decoding in
 * a fixed order: parse, command name, nesting, secret, id, then args. The first failing check ends
 * it with the same kind of refusal. The listener table is separate from decoding and guards its
 * state with one mutex, so its methods may be called from several threads.
 */
#include "platform/shell/bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/shell/permissions.h"

namespace veyo::shell {

using nlohmann::ordered_json;

std::string make_launch_secret() {
    unsigned char bytes[32];
    // RAND_bytes returns 1 only on success; throwing keeps a partly filled buffer from becoming
    // the secret.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no system randomness");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first, so byte 0x3f becomes "3f" and leading zeros are kept.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

namespace {

// Copying or writing a parsed value recurses once per level, so a message nested a few
// hundred thousand levels deep would overflow the stack. No call needs more than a few.
constexpr int kMaxMessageNesting = 128;

// The largest integer a page's number holds exactly.
constexpr std::uint64_t kMaxCallId = (std::uint64_t{1} << 53) - 1;

}  // namespace

Result<BridgeCall> decode_bridge_message(std::string_view text, std::string_view secret) {
    bool too_deep = false;
    // Containers past the limit are never built; the message is then refused whole.
    const auto limit_depth = [&too_deep](int depth, ordered_json::parse_event_t event,
                                         ordered_json&) {
        const bool opens = event == ordered_json::parse_event_t::object_start ||
                           event == ordered_json::parse_event_t::array_start;
        // The outermost container has depth 0, so 128 nested levels pass and the 129th is dropped.
        if (!opens || depth < kMaxMessageNesting) return true;
        too_deep = true;
        return false;
    };
    // The final false makes malformed text give a discarded value instead of an exception.
    ordered_json msg = ordered_json::parse(text, limit_depth, false);
    std::string command;
    if (!msg.is_discarded() && msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) {
        command = msg["cmd"].get<std::string>();
    }
    if (command.empty()) return Err(acl_refusal("<unknown>"));
    // Tested only after the command is read, so the refusal can still name it.
    if (too_deep) return Err(acl_refusal(command));
    const auto given = msg.contains("secret") && msg["secret"].is_string()
                           ? msg["secret"].get<std::string>()
                           : std::string();
    // An empty expected secret refuses every call. The sizes must match first, because
    // CRYPTO_memcmp reads that many bytes from both; its time does not depend on where they
    // differ.
    if (secret.empty() || given.size() != secret.size() ||
        CRYPTO_memcmp(given.data(), secret.data(), secret.size()) != 0) {
        return Err(acl_refusal(command));
    }
    const auto& id = msg.contains("id") ? msg["id"] : ordered_json();
    // The type test comes first, as get would throw on text. Negative numbers and fractions fail
    // it; 9007199254740991 is the last id accepted.
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0 ||
        id.get<std::uint64_t>() > kMaxCallId)
        return Err(acl_refusal(command));
    BridgeCall call;
    call.id = id.get<std::uint64_t>();
    call.command = std::move(command);
    if (!msg.contains("args") || msg["args"].is_null()) {
        call.args_json = "{}";
    } else {
        call.args_json = msg["args"].dump();
    }
    return call;
}

std::string event_record(std::string_view event, std::uint64_t id, std::string_view payload_json) {
    ordered_json rec;
    rec["event"] = std::string(event);
    rec["id"] = id;
    // A payload that does not parse is sent as null, so the listener still gets its event.
    ordered_json payload = ordered_json::parse(payload_json, nullptr, false);
    rec["payload"] = payload.is_discarded() ? ordered_json(nullptr) : payload;
    return rec.dump();
}

std::uint64_t Subscriptions::listen(const std::string& event, const std::string& target,
                                    std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    // One counter serves all events, so an id is never shared between two of them.
    std::uint64_t id = next_++;
    by_event_[event].push_back(Listener{id, handler, target});
    return id;
}

bool Subscriptions::unlisten(const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = by_event_.find(event);
    if (it == by_event_.end()) return false;
    auto& v = it->second;
    auto before = v.size();
    // An id listed under another event is left alone and gives false.
    std::erase_if(v, [&](const Listener& l) { return l.id == id; });
    return v.size() != before;
}

// Returns a copy, so the caller can walk it unlocked while listeners come and go.
std::vector<Subscriptions::Listener> Subscriptions::listeners(const std::string& event) const {
    std::lock_guard lock(mutex_);
    auto it = by_event_.find(event);
    return it == by_event_.end() ? std::vector<Listener>{} : it->second;
}

bool Subscriptions::has_listener(const std::string& event, const std::string& target) const {
    std::lock_guard lock(mutex_);
    auto it = by_event_.find(event);
    if (it == by_event_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Listener& l) { return l.target.empty() || l.target == target; });
}

// The id counter runs on, so an old id cannot remove a listener added later.
void Subscriptions::clear() {
    std::lock_guard lock(mutex_);
    by_event_.clear();
}

}  // namespace veyo::shell
