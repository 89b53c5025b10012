#pragma once

// A lesson's downloadable files in download order, and item lookup in its tree.

#include <string>
#include <string_view>
#include <vector>

#include "lesson/manifest.h"

namespace veyo::lesson {

// One file of a lesson: "<itemId>_media_<index>", "<itemId>_audio_<index>" or
// "<itemId>_bundle_<n>" (n = position in the bundle's files, from 0). A bundle file's
// path and is_entry are not carried.
struct AssetEntry {
    std::string asset_id;
    MediaAsset asset;
};

// Appends the item's entries (media, then audio, then bundle files) and then those of
// its children, in pre-order.
void collect_lesson_assets(const LessonItem& item, std::vector<AssetEntry>& out);
// Every entry of a lesson, item by item in `lesson_items` order.
std::vector<AssetEntry> collect_payload_assets(const ManifestPayload& payload);

// The first item with this id in the subtree, depth first in pre-order; nullptr if none.
const LessonItem* find_lesson_item(const LessonItem& item, std::string_view id);
const LessonItem* find_payload_item(const ManifestPayload& payload, std::string_view id);

}  // namespace veyo::lesson
