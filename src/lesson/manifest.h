#pragma once

// The lesson manifest: the signed payload's records, their strict JSON readers and their
// compact writers. The same snake-case JSON form is the service's wire format, the stored form
// in manifests.db and the reply of get_stored_lesson_manifest.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace veyo::lesson {

// Arrays and objects nest at most this deep in a payload, its own object being level 1.
inline constexpr std::size_t kMaxManifestNesting = 127;

// One downloadable media or audio file. Its asset id is <itemId>_media_<index> or
// <itemId>_audio_<index>; `index` is the record's own number, not its list position.
struct MediaAsset {
    std::uint32_t index = 0;
    std::string download_url;
    std::string ciphertext_sha256;  // of the bytes as downloaded, 64 lower-case hex digits
    std::string content_type;
    std::uint64_t size_bytes = 0;

    bool operator==(const MediaAsset&) const = default;
};

// One file of a bundle; the file at position n of `files` is the asset <itemId>_bundle_<n>.
struct BundleFile {
    std::string path;
    std::string download_url;
    std::string ciphertext_sha256;
    std::string content_type;
    std::uint64_t size_bytes = 0;
    bool is_entry = false;

    bool operator==(const BundleFile&) const = default;
};

struct LessonBundle {
    std::optional<std::string> entry_point;
    std::vector<BundleFile> files;

    bool operator==(const LessonBundle&) const = default;
};

// An item's content by role. An absent list (nullopt) and an empty list stay apart.
struct LessonAssets {
    std::optional<std::vector<std::string>> content;
    std::optional<std::vector<MediaAsset>> media;
    std::optional<std::vector<MediaAsset>> audio;
    std::optional<LessonBundle> bundle;

    bool operator==(const LessonAssets&) const = default;
};

// One node of the item tree; owns its assets and children (a copy is deep).
struct LessonItem {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::uint32_t> ordinal;
    std::optional<std::string> content_type_id;
    std::optional<std::string> folder_name;
    std::optional<std::string> outline;
    std::optional<bool> show_countdown;
    std::optional<std::string> countdown_type;
    std::optional<std::uint64_t> duration_seconds;
    std::optional<std::string> format_type;
    std::optional<LessonAssets> assets;
    std::vector<LessonItem> items;

    bool operator==(const LessonItem&) const = default;
};

// The verified lesson description.
struct ManifestPayload {
    std::string lesson_id;
    std::string lesson_title;  // empty when the input had no lesson_title
    std::optional<std::string> publication_id;
    std::optional<std::uint32_t> version;
    std::optional<std::string> watermark;
    std::optional<std::string> issued_at;
    std::string expires_at;  // as the service wrote it; never parsed
    std::vector<LessonItem> lesson_items;

    bool operator==(const ManifestPayload&) const = default;
};

// The signed envelope: base64 of the payload's JSON bytes and of an Ed25519 signature over them.
struct SignedManifest {
    std::string payload;
    std::string signature;
    std::optional<std::string> algorithm;  // never read: always Ed25519

    bool operator==(const SignedManifest&) const = default;
};

struct ManifestApiData {
    SignedManifest manifest;
    std::string expires_at;  // required but unused: the payload's own expiry counts

    bool operator==(const ManifestApiData&) const = default;
};

// The service's reply that the page hands to process_lesson_manifest.
struct ManifestApiResponse {
    bool success = false;
    std::optional<std::string> request_id;
    ManifestApiData data;

    bool operator==(const ManifestApiResponse&) const = default;
};

// --- Readers -------------------------------------------------------------------------------
// Each accepts the object form and the array form (values by position in field order). The
// error text is one line naming the first fault; readers of text add " at line L column C".

// Strict reader of one JSON document: repeated keys, nesting depth, integer ranges, required
// keys, null against absent and data after the document are all checked.
Result<ManifestPayload> read_manifest_payload(std::string_view json_text);

// The command argument `manifestResponse`, already parsed by the bridge.
Result<ManifestApiResponse> read_manifest_api_response(const nlohmann::json& value);
Result<ManifestApiResponse> read_manifest_api_response(const nlohmann::ordered_json& value);

// Single records from text, by the same rules as inside a payload.
Result<LessonItem> read_lesson_item(std::string_view json_text);
Result<LessonAssets> read_lesson_assets(std::string_view json_text);
Result<MediaAsset> read_media_asset(std::string_view json_text);
Result<LessonBundle> read_lesson_bundle(std::string_view json_text);
Result<BundleFile> read_bundle_file(std::string_view json_text);

// --- Writers -------------------------------------------------------------------------------
// Every key of every record, in declared order; absent values as null, lists as arrays.

nlohmann::ordered_json manifest_payload_to_json(const ManifestPayload& payload);
nlohmann::ordered_json lesson_item_to_json(const LessonItem& item);
nlohmann::ordered_json lesson_assets_to_json(const LessonAssets& assets);
nlohmann::ordered_json media_asset_to_json(const MediaAsset& asset);
nlohmann::ordered_json lesson_bundle_to_json(const LessonBundle& bundle);
nlohmann::ordered_json bundle_file_to_json(const BundleFile& file);

// Compact JSON text of the payload. Fails only when a text is not UTF-8, which a payload
// produced by the reader never holds.
Result<std::string> write_manifest_payload(const ManifestPayload& payload);

// The names the rest of the back end uses for the same operations.
inline Result<ManifestPayload> decode_manifest_payload(std::string_view json_text) {
    return read_manifest_payload(json_text);
}
inline Result<std::string> encode_manifest_payload(const ManifestPayload& payload) {
    return write_manifest_payload(payload);
}
inline Result<ManifestApiResponse> decode_manifest_api_response(const nlohmann::json& value) {
    return read_manifest_api_response(value);
}

}  // namespace veyo::lesson
