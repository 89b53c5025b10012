/*
 * Creates a folder path one prefix at a time, parents first, and stops at the first failure.
 */
#include "common/private_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace veyo {

Result<void> create_private_dirs(const std::filesystem::path& path) {
    std::filesystem::path prefix;
    for (const auto& part : path) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int err = errno;
        struct stat st {};
        // stat() follows links, so a link to a folder passes; anything else reports "not a
        // directory".
        if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return Err("Cannot create folder " + prefix.string() + ": " +
                   std::strerror(err == EEXIST ? ENOTDIR : err));
    }
    return Ok();
}

}  // namespace veyo
