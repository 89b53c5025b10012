#pragma once

// Lesson manifests in the store: the payload written as its JSON bytes, read back
// strictly.

#include <string_view>

#include "common/result.h"
#include "lesson/manifest.h"
#include "manifest_db/manifest_db.h"

namespace veyo::lesson {

// Fails with "Manifest not stored — please download first" or "Invalid stored manifest: {}".
Result<ManifestPayload> load_manifest_payload(ManifestDb& db, std::string_view lesson_id);
// Inserts or replaces the row keyed by the payload's own lesson_id. Fails with
// "Serialize payload failed: {}" or the store's error.
Result<void> save_manifest(ManifestDb& db, const ManifestPayload& payload);

}  // namespace veyo::lesson
