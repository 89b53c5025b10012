/*
 * Tells which content type wins when the stored type, the asset name and an optional file name
 * disagree. A specific stored type is kept; application/octet-stream lets the file extension
 * decide first and the asset name second.
 */
#include "lesson/content_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veyo::lesson {
namespace {

TEST(ResolveContentType, Table) {
    struct Case {
        std::string stored, asset;
        std::optional<std::string> file;
        std::string expected;
    };
    // The name notes.txt settles no type, so x_audio_1 falls back to audio/mpeg; a name with no
    // dot, such as mp3, counts as an extension itself. An empty stored type stays empty.
    const std::vector<Case> cases = {
        {" Video/MP4 ", "a", std::nullopt, "Video/MP4"},
        {"application/xhtml+xml", "a", "x.mp4", "application/xhtml+xml"},
        {"application/JSON", "a", "x.mp4", "application/JSON"},
        {"text/plain", "L1_AUDIO_0", std::nullopt, "text/plain"},
        {"application/octet-stream", "a", "Clip.MKV", "video/x-matroska"},
        {"application/octet-stream", "a", "video.backup.mp4", "video/mp4"},
        {"application/octet-stream", "a", "mp3", "audio/mpeg"},
        {"application/octet-stream", "a", "page.HTM", "text/html"},
        {"application/octet-stream", "x_audio_1", "notes.txt", "audio/mpeg"},
        {"application/octet-stream", "L1_AUDIO_0", std::nullopt, "audio/mpeg"},
        {"application/octet-stream", "L1_media_0", std::nullopt, "application/octet-stream"},
        {"", "L1_media_0", std::nullopt, ""},
        {"\xC2\xA0 binary\xE3\x80\x80", "a", std::nullopt, "binary"},  // NBSP, ideographic space
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> file;
        // The view borrows from the row, which outlives the call.
        if (c.file) file = *c.file;
        EXPECT_EQ(resolve_content_type(c.stored, c.asset, file), c.expected)
            << c.stored << " / " << c.asset;
    }
}

}  // namespace
}  // namespace veyo::lesson
