#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/locked.h"
#include "common/result.h"

namespace veyo::lesson {

// What a URL token opens: one asset ("/t/<token>") or one item's HTML bundle
// ("/b/<token>/<path>").
struct StreamTarget {
    enum class Kind { Asset, Bundle };
    Kind kind = Kind::Asset;
    std::string id;  // the asset id, or the item id of a bundle

    static StreamTarget asset(std::string asset_id) { return {Kind::Asset, std::move(asset_id)}; }
    static StreamTarget bundle(std::string item_id) { return {Kind::Bundle, std::move(item_id)}; }
    bool is_asset() const { return kind == Kind::Asset; }
    bool is_bundle() const { return kind == Kind::Bundle; }
};

using MonotonicClock = std::chrono::steady_clock;

struct StreamTokenEntry {
    StreamTarget target;
    std::string lesson_id;
    MonotonicClock::time_point expires_at;
};

inline constexpr std::chrono::seconds kStreamTokenLifetime{14'400};

// Token text -> entry. Bounded only by expiry; tests replace `now` with a fake clock.
struct StreamTokenStore {
    Locked<std::unordered_map<std::string, StreamTokenEntry>> entries{"Stream token store"};
    std::function<MonotonicClock::time_point()> now = [] { return MonotonicClock::now(); };
};

// Lower-case hex, high nibble first.
std::string encode_token_hex(std::span<const std::uint8_t> bytes);

Result<std::string> issue_stream_token(StreamTokenStore& store, std::string_view lesson_id,
                                       StreamTarget target, MonotonicClock::duration ttl);
Result<std::string> issue_asset_stream_token(StreamTokenStore& store, std::string_view lesson_id,
                                             std::string_view asset_id,
                                             MonotonicClock::duration ttl);
// A copy of the live entry, or "Invalid or expired stream token".
Result<StreamTokenEntry> resolve_stream_token(StreamTokenStore& store, std::string_view token);

}  // namespace veyo::lesson
