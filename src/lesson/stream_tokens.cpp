/*
 * Issues random tokens that stand for one stream target each and looks them up until they expire.
 * Both paths take the lock of StreamTokenStore and purge dead entries first, so no timer or thread
 * is needed to clean the map. Time comes from store.now in each place, which keeps expiry on one
 * clock.
 */
#include "lesson/stream_tokens.h"

#include <openssl/rand.h>

#include <array>

namespace veyo::lesson {
namespace {

using TokenMap = std::unordered_map<std::string, StreamTokenEntry>;

// A token is dead from its expiry instant on.
void purge_expired(TokenMap& map, MonotonicClock::time_point now) {
    std::erase_if(map, [now](const auto& kv) { return kv.second.expires_at <= now; });
}

}  // namespace

// Each byte gives two characters, leading zero included: 0x0F becomes "0f", and a 32-byte token is
// 64 characters long.
std::string encode_token_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

Result<std::string> issue_stream_token(StreamTokenStore& store, std::string_view lesson_id,
                                       StreamTarget target, MonotonicClock::duration ttl) {
    std::array<std::uint8_t, 32> raw{};
    // A predictable token would let any local process read the lesson files, so a failed
    // random source is an error rather than a weaker fallback.
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        return Err("Stream token generation failed: system random source unavailable");
    std::string token = encode_token_hex(raw);
    const auto expires_at = store.now() + ttl;
    StreamTokenEntry entry{std::move(target), std::string(lesson_id), expires_at};
    // The token is built before the lock is taken, so the lock covers only the purge and the
    // insert.
    VEYO_TRY(store.entries.with([&](TokenMap& map) {
        purge_expired(map, store.now());
        map.insert_or_assign(token, std::move(entry));
    }));
    return token;
}

Result<std::string> issue_asset_stream_token(StreamTokenStore& store, std::string_view lesson_id,
                                             std::string_view asset_id,
                                             MonotonicClock::duration ttl) {
    return issue_stream_token(store, lesson_id, StreamTarget::asset(std::string(asset_id)), ttl);
}

Result<StreamTokenEntry> resolve_stream_token(StreamTokenStore& store, std::string_view token) {
    // Returns the entry by value, so the caller holds nothing that points into the map once the
    // lock is released.
    return store.entries.with([&](TokenMap& map) -> Result<StreamTokenEntry> {
        purge_expired(map, store.now());
        auto it = map.find(std::string(token));
        if (it == map.end()) return Err("Invalid or expired stream token");
        // The clock is read again because the token may have reached its expiry since the purge;
        // an entry expiring at this very instant is already dead.
        if (store.now() < it->second.expires_at) return it->second;
        map.erase(it);
        return Err("Invalid or expired stream token");
    });
}

}  // namespace veyo::lesson
