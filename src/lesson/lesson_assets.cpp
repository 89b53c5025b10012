/*
 * Flattens a lesson's item tree into a list of files and searches the same tree for an item, both
 * by recursion with the parent before its children. The offline check looks for stored files by
 * the ids built here, so a change to their format makes files already on disk count as missing.
 */
#include "lesson/lesson_assets.h"

namespace veyo::lesson {

void collect_lesson_assets(const LessonItem& item, std::vector<AssetEntry>& out) {
    if (item.assets) {
        const LessonAssets& assets = *item.assets;
        if (assets.media) {
            for (const auto& media : *assets.media) {
                // The number is the index carried by the entry itself, not its place in the list.
                out.push_back({item.id + "_media_" + std::to_string(media.index), media});
            }
        }
        if (assets.audio) {
            for (const auto& audio : *assets.audio) {
                out.push_back({item.id + "_audio_" + std::to_string(audio.index), audio});
            }
        }
        if (assets.bundle) {
            std::uint32_t n = 0;
            for (const auto& file : assets.bundle->files) {
                // n goes into both the asset and its id, so the order of the bundle's files
                // decides their ids.
                MediaAsset asset{n, file.download_url, file.ciphertext_sha256, file.content_type,
                                 file.size_bytes};
                out.push_back({item.id + "_bundle_" + std::to_string(n), std::move(asset)});
                ++n;
            }
        }
    }
    for (const auto& child : item.items)
        collect_lesson_assets(child, out);
}

std::vector<AssetEntry> collect_payload_assets(const ManifestPayload& payload) {
    std::vector<AssetEntry> out;
    for (const auto& item : payload.lesson_items)
        collect_lesson_assets(item, out);
    return out;
}

// With duplicate ids the earliest in pre-order wins. The pointer leads into the tree and is good
// only while that tree lives.
const LessonItem* find_lesson_item(const LessonItem& item, std::string_view id) {
    if (item.id == id) return &item;
    for (const auto& child : item.items) {
        if (const LessonItem* hit = find_lesson_item(child, id)) return hit;
    }
    return nullptr;
}

const LessonItem* find_payload_item(const ManifestPayload& payload, std::string_view id) {
    for (const auto& item : payload.lesson_items) {
        if (const LessonItem* hit = find_lesson_item(item, id)) return hit;
    }
    return nullptr;
}

}  // namespace veyo::lesson
