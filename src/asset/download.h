#pragma once

// The download of a lesson's files: each file the stored manifest lists is fetched in
// turn into "<asset id>.bin.tmp" while it is hashed, flushed to disk, checked against
// the manifest's SHA-256, renamed to "<asset id>.bin" and registered for the offline
// server, with progress reported after each step. Blocks for the whole download: run it
// on a thread of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lesson/asset_registry.h"
#include "lesson/manifest.h"

namespace veyo::asset {

inline constexpr std::string_view kDownloadProgressEvent = "lesson-download-progress";
// The reply text once the download's cancel flag was seen set.
inline constexpr std::string_view kDownloadCancelled = "Download cancelled";

struct DownloadProgress {
    std::string lesson_id;
    std::uint8_t progress = 0;
    std::string phase;  // "manifest", "preparing", "assets" or "complete"
    std::optional<std::string> current_asset;
    std::uint64_t downloaded_assets = 0;
    std::uint64_t total_assets = 0;

    bool operator==(const DownloadProgress&) const = default;
};

struct DownloadAssetsReply {
    std::string lesson_id;
    std::uint64_t downloaded_assets = 0;
    std::uint64_t total_assets = 0;
    bool already_cached = false;
};

// {"lessonId","progress","phase","currentAsset","downloadedAssets","totalAssets"}
nlohmann::ordered_json encode_download_progress(const DownloadProgress& progress);
// {"lessonId","downloadedAssets","totalAssets","alreadyCached"}
nlohmann::ordered_json encode_download_assets_reply(const DownloadAssetsReply& reply);

// min(100, 5 + trunc(95 * done / total)); 100 when the total is 0.
std::uint8_t download_progress_percent(std::uint64_t bytes_done, std::uint64_t bytes_total);

// "OrvaneVEYO-Desktop/0.1.0 (veyo-shell)"
std::string download_user_agent();

// The client settings of one file's fetch.
struct DownloadClientSettings {
    int max_redirects = 10;
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds request_timeout{300'000};
};

// What a download reads and writes besides the network.
struct DownloadContext {
    std::filesystem::path storage_root;
    lesson::AssetRegistry* registry = nullptr;
    // The stored manifest, read from the store on every call.
    std::function<Result<lesson::ManifestPayload>(const std::string& lesson_id)> load_manifest;
    // Progress events, in order; may be empty.
    std::function<void(const DownloadProgress&)> emit;
    // Once set, the download stops at its next step: no further event, folder, rename or
    // registration, its temporary file removed, and the error kDownloadCancelled.
    const std::atomic<bool>* cancel = nullptr;
    DownloadClientSettings client;
};

// The whole download of one lesson. The error text is the one the page receives inside
// its CommandError.
Result<DownloadAssetsReply> download_lesson_assets(const DownloadContext& context,
                                                   const std::string& lesson_id);

}  // namespace veyo::asset
