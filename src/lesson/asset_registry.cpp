/*
 * Keeps the details of stored files in a map keyed by lesson id and asset id, and touches the map
 * only inside callbacks run under its lock. Each function hands back the Result of that locked
 * access.
 */
#include "lesson/asset_registry.h"

namespace veyo::lesson {
namespace {

std::string registry_key(std::string_view lesson_id, std::string_view asset_id) {
    std::string key;
    key.reserve(lesson_id.size() + 1 + asset_id.size());
    key.append(lesson_id).push_back('/');
    key.append(asset_id);
    return key;
}

}  // namespace

Result<void> register_asset(AssetRegistry& registry, RegisteredAsset asset) {
    // Built before the asset is moved into the map, as the move takes its ids along. Registering
    // the same pair again replaces the earlier entry.
    std::string key = registry_key(asset.lesson_id, asset.asset_id);
    return registry.entries.with(
        [&](auto& map) { map.insert_or_assign(std::move(key), std::move(asset)); });
}

Result<std::optional<RegisteredAsset>> find_registered_asset(AssetRegistry& registry,
                                                             std::string_view lesson_id,
                                                             std::string_view asset_id) {
    const std::string key = registry_key(lesson_id, asset_id);
    return registry.entries.with([&](auto& map) -> std::optional<RegisteredAsset> {
        auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        // Returned as a copy, so the caller keeps no reference into the map once the lock is let
        // go.
        return it->second;
    });
}

Result<void> unregister_lesson_assets(AssetRegistry& registry, std::string_view lesson_id) {
    std::string prefix(lesson_id);
    // The slash keeps lesson "12" from also matching the keys of lesson "123".
    prefix.push_back('/');
    return registry.entries.with([&](auto& map) {
        std::erase_if(map, [&](const auto& kv) { return kv.first.starts_with(prefix); });
    });
}

Result<void> clear_asset_registry(AssetRegistry& registry) {
    return registry.entries.with([](auto& map) { map.clear(); });
}

}  // namespace veyo::lesson
