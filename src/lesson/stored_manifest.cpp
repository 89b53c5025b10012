/*
 * Converts lesson manifests between ManifestPayload and the JSON bytes kept in the database,
 * adding the stage to parse and serialize errors while passing the store's own errors on as they
 * are.
 */
#include "lesson/stored_manifest.h"

namespace veyo::lesson {

Result<ManifestPayload> load_manifest_payload(ManifestDb& db, std::string_view lesson_id) {
    auto bytes = load_manifest_bytes(db, lesson_id);
    if (!bytes.ok()) return std::move(bytes).take_error();
    // The read worked but found no row, which is kept apart from a failed read.
    if (!bytes.value()) return Err("Manifest not stored — please download first");
    auto payload = read_manifest_payload(*bytes.value());
    if (!payload.ok()) return Err("Invalid stored manifest: " + payload.error());
    return payload;
}

Result<void> save_manifest(ManifestDb& db, const ManifestPayload& payload) {
    auto json = write_manifest_payload(payload);
    if (!json.ok()) return Err("Serialize payload failed: " + json.error());
    return save_manifest_row(db, {payload.lesson_id, std::move(json).value(), payload.expires_at});
}

}  // namespace veyo::lesson
