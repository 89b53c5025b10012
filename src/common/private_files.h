#pragma once

#include <filesystem>

#include "common/result.h"

namespace veyo {

// Creates path and any missing parents, each new folder readable by the owner only (0700).
// Folders that already exist keep their mode. Fails with "Cannot create folder <path>: <reason>".
Result<void> create_private_dirs(const std::filesystem::path& path);

}  // namespace veyo
