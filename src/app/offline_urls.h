#pragma once

// The commands that give the page a stored lesson file: offline URLs for the media
// element or frame, and whole-file reads as base64. The lesson state's pieces come in
// through OfflineAccess, so the commands do not care how the state is kept.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lesson/asset_registry.h"
#include "lesson/lesson_assets.h"
#include "lesson/manifest.h"
#include "lesson/stream_tokens.h"
#include "video_server/handler.h"

namespace veyo::app {

struct OfflineAccess {
    lesson::StreamTokenStore& tokens;
    lesson::AssetRegistry& registry;
    std::filesystem::path storage_root;
    // The stored payload read from the database on every call.
    std::function<Result<lesson::ManifestPayload>(const std::string& lesson_id)>
        load_manifest_payload;
    // The same through the payload cache.
    std::function<Result<std::shared_ptr<const lesson::ManifestPayload>>(
        const std::string& lesson_id)>
        get_manifest_payload;
    // 0 until the loopback server's port is recorded.
    const std::atomic<std::uint16_t>& video_port;
};

// The request handler's view of the same state.
video_server::OfflineServeState offline_serve_state(const OfflineAccess& access);

inline constexpr std::string_view kOfflineScheme = "veyo-offline";
// read_offline_asset holds the file and its base64 text in memory at once.
inline constexpr std::uint64_t kMaxOfflineAssetRead = 256ull << 20;

struct VideoStreamUrlReply {
    std::string url;
    std::string content_type;
};

struct BundleEntryUrlReply {
    std::string url;
    std::string entry_point;
    std::string content_type;
};

struct OfflineAssetReply {
    std::string lesson_id;
    std::string asset_id;
    std::string content_type;
    std::string data_base64;
};

Result<VideoStreamUrlReply> get_offline_video_stream_url(const OfflineAccess& access,
                                                         const std::string& lesson_id,
                                                         const std::string& asset_id,
                                                         std::optional<std::string> filename);
Result<BundleEntryUrlReply> get_offline_bundle_entry_url(const OfflineAccess& access,
                                                         const std::string& lesson_id,
                                                         const std::string& item_id);
// Blocking file read: run it on the blocking pool.
Result<OfflineAssetReply> read_offline_asset(const OfflineAccess& access,
                                             const std::string& lesson_id,
                                             const std::string& asset_id);

// The replies as the dispatcher hands them on (keys in this order), and as text.
nlohmann::ordered_json video_stream_url_reply_json(const VideoStreamUrlReply& reply);
nlohmann::ordered_json bundle_entry_url_reply_json(const BundleEntryUrlReply& reply);
nlohmann::ordered_json offline_asset_reply_json(const OfflineAssetReply& reply);
std::string encode_video_stream_url_reply(const VideoStreamUrlReply& reply);
std::string encode_bundle_entry_url_reply(const BundleEntryUrlReply& reply);
std::string encode_offline_asset_reply(const OfflineAssetReply& reply);

// "http://127.0.0.1:<port><path>" once a port is recorded, else "veyo-offline://localhost<path>".
std::string build_offline_url(std::uint16_t video_port, std::string_view path);
// Leading slashes dropped; each "/"-separated piece percent-encoded.
std::string encode_url_path(std::string_view path);
std::optional<lesson::AssetEntry> find_asset_entry(std::vector<lesson::AssetEntry> entries,
                                                   std::string_view asset_id);

}  // namespace veyo::app
