#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lesson/asset_registry.h"
#include "lesson/stream_tokens.h"
#include "video_server/request.h"
#include "video_server/response.h"

namespace veyo::video_server {

// What the handler needs to know of one file of an item's bundle, in manifest order.
struct BundleFileInfo {
    std::string path;
    std::string content_type;
    std::uint64_t size_bytes = 0;
};

// The parts of the lesson state the offline content server reads. Plain references and
// callbacks, so the handler does not care which road called it or how the state is kept.
struct OfflineServeState {
    lesson::StreamTokenStore& tokens;
    lesson::AssetRegistry& registry;
    // The bundle files of one item of a stored lesson, read through the payload cache.
    // Fails with the payload's error, "Lesson item not found: {}" or
    // "Item {} has no bundle".
    std::function<Result<std::vector<BundleFileInfo>>(const std::string& lesson_id,
                                                      const std::string& item_id)>
        bundle_files;
    // The stored file of an asset under the storage root; refuses ids that are not
    // exactly one path component.
    std::function<Result<std::filesystem::path>(const std::string& lesson_id,
                                                const std::string& asset_id)>
        asset_file_path;
};

// Decides every answer of both roads. Blocking (it opens files): callers run it on the
// blocking pool. A GET answer carries the open file, checked against the range, and
// the transport streams it; HEAD and OPTIONS never open the file. Never throws: a
// failure inside is the error "background task failed".
Result<OfflineResponse> serve_offline_request(const OfflineServeState& state,
                                              const OfflineRequest& request);

Result<std::string> check_token_segment(std::string_view segment);
Result<std::string> decode_bundle_path(std::string_view text);
Result<lesson::RegisteredAsset> resolve_bundle_file(const OfflineServeState& state,
                                                    const std::string& lesson_id,
                                                    const std::string& item_id,
                                                    const std::string& decoded_path);
Result<lesson::RegisteredAsset> register_bundle_file(const OfflineServeState& state,
                                                     const std::string& lesson_id,
                                                     const std::string& item_id,
                                                     std::size_t file_index);

}  // namespace veyo::video_server
