/*
 * Declares an in-memory table of stored files, looked up by lesson id and asset id together, with
 * free functions to add, find and remove entries. Removing entries forgets the registrations and
 * leaves the files on disk alone.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/locked.h"
#include "common/result.h"

namespace veyo::lesson {

// One stored file the offline content server may hand out.
struct RegisteredAsset {
    std::filesystem::path file_path;
    std::string lesson_id;
    std::string asset_id;
    std::string content_type;
    std::uint64_t size_bytes = 0;
};

// Keyed "<lessonId>/<assetId>". Not persisted: a restart empties it.
struct AssetRegistry {
    Locked<std::unordered_map<std::string, RegisteredAsset>> entries{"Asset registry"};
};

Result<void> register_asset(AssetRegistry& registry, RegisteredAsset asset);
// An unknown pair is an empty optional, not an error. A found entry is a copy and stays good after
// the table changes.
Result<std::optional<RegisteredAsset>> find_registered_asset(AssetRegistry& registry,
                                                             std::string_view lesson_id,
                                                             std::string_view asset_id);
Result<void> unregister_lesson_assets(AssetRegistry& registry, std::string_view lesson_id);
Result<void> clear_asset_registry(AssetRegistry& registry);

}  // namespace veyo::lesson
