#pragma once

#include <cstdint>
#include <memory>

#include "common/file_handle.h"

namespace veyo::video_server {

// A body streamed from a file: `length` bytes from `offset`. Bodies are never held
// whole in memory, so a request for a 2 GiB video costs no more than one for 2 KiB.
struct FileBody {
    std::shared_ptr<const FileHandle> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

}  // namespace veyo::video_server
