/*
 * Sets up what the offline video handler needs in order to run in a test: a storage folder, a
 * token store, an asset registry and the two lookup functions that the handler calls through its
 * state. A test adds files or bundles, gets a token or URL from the fixture, and passes state to
 * the handler. The free functions at the end turn a response's body and headers into strings to
 * compare.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lesson/asset_registry.h"
#include "lesson/stream_tokens.h"
#include "video_server/handler.h"

namespace veyo::video_server::testing {

// A lesson storage folder in a temporary directory with a fake manifest: lesson "L1",
// item "page" with a bundle, and the storage rule that ids are single path components.
struct OfflineFixture {
    std::filesystem::path root;
    lesson::StreamTokenStore tokens;
    lesson::AssetRegistry registry;
    // Looked up on each call of state.bundle_files, so a test can add items after the fixture has
    // been built.
    std::map<std::string, std::vector<BundleFileInfo>> bundles;  // item id -> files
    // Declared after tokens and registry because its initialiser uses them, and members are built
    // in the order of declaration.
    OfflineServeState state{tokens, registry, {}, {}};

    OfflineFixture() {
        // The process id separates test processes and the counter separates fixtures within one,
        // so two in the same process get names ending in -0 and -1.
        root = std::filesystem::temp_directory_path() /
               ("veyo-offline-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(root);
        // Both lookups capture this, so they work on this very object. In a copy of the fixture
        // they would still use the original's bundles and root.
        state.bundle_files = [this](
                                 const std::string& lesson,
                                 const std::string& item) -> Result<std::vector<BundleFileInfo>> {
            if (lesson != "L1") return Err("Manifest not stored — please download first");
            auto it = bundles.find(item);
            if (it == bundles.end()) return Err("Lesson item not found: " + item);
            return it->second;
        };
        state.asset_file_path = [this](const std::string& lesson,
                                       const std::string& asset) -> Result<std::filesystem::path> {
            // Both ids are checked before a path is built, which keeps a separator or ".." from
            // leading out of the folder. The length 4 is needed to keep the NUL in the set of
            // refused characters, as the string would otherwise end before it.
            for (const std::string& id : {lesson, asset})
                if (id.empty() || id == "." || id == ".." ||
                    id.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
                    return Err("Invalid path component: " + id);
            // Lesson "L1" with asset "a" gives lessons/L1/bin/a.bin under root.
            return root / "lessons" / lesson / "bin" / (asset + ".bin");
        };
    }
    ~OfflineFixture() {
        // With an error_code the removal does not throw on file system errors, so a leftover
        // folder cannot end the test run.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // The static sits in an inline function, so all source files of one test program share a
    // single count.
    static int& counter() {
        static int n = 0;
        return n;
    }

    std::filesystem::path write_asset(const std::string& lesson, const std::string& asset,
                                      const std::string& bytes) {
        // The result is dereferenced unchecked, so callers must pass ids that the lookup above
        // accepts.
        auto path = *state.asset_file_path(lesson, asset);
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Registers a stored file and mints a "/t/" token for it.
    std::string asset_url(const std::string& asset, const std::string& bytes,
                          std::uint64_t recorded_size, const std::string& type = "video/mp4") {
        // The recorded size is passed separately from the bytes, so a test can register a size
        // that differs from the file on disk.
        auto path = write_asset("L1", asset, bytes);
        EXPECT_TRUE(
            lesson::register_asset(registry, {path, "L1", asset, type, recorded_size}).ok());
        return "/t/" +
               *lesson::issue_asset_stream_token(tokens, "L1", asset, lesson::kStreamTokenLifetime);
    }

    // Only issues the token. The item's files have to be put into bundles separately.
    std::string bundle_token(const std::string& item) {
        return *lesson::issue_stream_token(tokens, "L1", lesson::StreamTarget::bundle(item),
                                           lesson::kStreamTokenLifetime);
    }
};

// A body is either text held in memory or a slice of an open file. For a file, reading goes on
// until the slice is full, since one read may return fewer bytes than asked for. An error or the
// end of the file stops it early, and the result is then cut to what was read.
inline std::string body_bytes(const ResponseBody& body) {
    if (const auto* bytes = std::get_if<std::string>(&body)) return *bytes;
    const auto& file = std::get<FileBody>(body);
    std::string out(file.length, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        auto n = read_file_at(*file.file, file.offset + got, {out.data() + got, out.size() - got});
        if (!n.ok() || *n == 0) break;
        got += *n;
    }
    out.resize(got);
    return out;
}

// Takes the first header whose name matches exactly, including case. The "<absent>" marker tells a
// missing header from an empty one.
inline std::string header(const OfflineResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return "<absent>";
}

}  // namespace veyo::video_server::testing
