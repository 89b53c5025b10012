#pragma once

// Read-only files opened once and read by position, so every reader of one open file sees
// the same file whatever the path names meanwhile.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "common/result.h"

namespace veyo {

// An open read-only file descriptor, closed when the last owner lets go.
class FileHandle {
  public:
    FileHandle(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }
    // The size of this open file when it was opened (not of whatever the path names now).
    std::uint64_t size() const { return size_; }

  private:
    int fd_;
    std::uint64_t size_;
};

// A folder is refused with the system's own text for EISDIR.
Result<std::shared_ptr<const FileHandle>> open_file_for_reading(const std::filesystem::path& path);

// Metadata read by path: the file's current length.
Result<std::uint64_t> file_size_at(const std::filesystem::path& path);

// Reads up to out.size() bytes at `offset`; 0 means end of file.
Result<std::size_t> read_file_at(const FileHandle& file, std::uint64_t offset, std::span<char> out);

}  // namespace veyo
