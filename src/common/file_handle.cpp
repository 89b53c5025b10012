/*
 * Opens files for reading, reads them at given offsets and looks up sizes, turning system failures
 * into error text. The descriptor passes to a shared FileHandle only once the file has been
 * measured and found not to be a folder, so each earlier exit closes it by hand.
 */
#include "common/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace veyo {
namespace {

Error system_error_text(int err) {
    return Err(std::generic_category().message(err));
}

}  // namespace

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<const FileHandle>> open_file_for_reading(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return system_error_text(errno);
    struct stat st {};
    // Asks the descriptor, not the path, so the size belongs to the file actually opened.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return system_error_text(err);
    }
    // Opening a folder read-only succeeds, so it has to be refused explicitly.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return system_error_text(EISDIR);
    }
    return std::make_shared<const FileHandle>(fd, static_cast<std::uint64_t>(st.st_size));
}

Result<std::uint64_t> file_size_at(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return system_error_text(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::size_t> read_file_at(const FileHandle& file, std::uint64_t offset,
                                 std::span<char> out) {
    for (;;) {
        // pread leaves the descriptor's own position alone, so readers sharing a handle don't
        // disturb each other. It may return fewer bytes than asked for.
        ssize_t n = ::pread(file.fd(), out.data(), out.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return system_error_text(errno);
    }
}

}  // namespace veyo
