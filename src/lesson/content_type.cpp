/*
 * Picks a content type by trying the sources in a fixed order and returning at the first that
 * answers. Tests run on lower-cased copies, while a stored type goes back in its own spelling,
 * only trimmed.
 */
#include "lesson/content_type.h"

#include <array>
#include <utility>

#include "common/ascii.h"
#include "common/utf8.h"

namespace veyo::lesson {

std::string resolve_content_type(std::string_view stored_type, std::string_view asset_id,
                                 std::optional<std::string_view> file_name) {
    const std::string_view trimmed = trim_unicode_whitespace(stored_type);
    // ASCII lower-casing decides these tests exactly as full Unicode lower-casing would:
    // no other code point lower-cases to a letter of the words looked for.
    const std::string lower = ascii_lower(trimmed);
    for (std::string_view prefix : {"video/", "audio/", "image/", "text/"})
        if (lower.starts_with(prefix)) return std::string(trimmed);
    // Looked for anywhere in the type, so "application/ld+json" and "application/json;
    // charset=utf-8" both pass.
    for (std::string_view word : {"html", "javascript", "json"})
        if (lower.find(word) != std::string::npos) return std::string(trimmed);

    if (file_name) {
        // The size must match the rows. A larger one would leave empty rows at the end, and their
        // empty extension would match a file name that ends in a dot.
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kByExtension{
            {
                {"mp4", "video/mp4"},   {"m4v", "video/mp4"},  {"mov", "video/quicktime"},
                {"ogv", "video/ogg"},   {"ogg", "video/ogg"},  {"mkv", "video/x-matroska"},
                {"webm", "video/webm"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
                {"png", "image/png"},   {"gif", "image/gif"},  {"svg", "image/svg+xml"},
                {"webp", "image/webp"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
                {"m4a", "audio/mp4"},   {"aac", "audio/aac"},  {"htm", "text/html"},
                {"html", "text/html"},
            }};
        const size_t dot = file_name->rfind('.');
        // Without a dot the whole name is tested, so a file called "mp4" gives video/mp4.
        const std::string ext =
            ascii_lower(dot == std::string_view::npos ? *file_name : file_name->substr(dot + 1));
        for (const auto& [e, type] : kByExtension)
            if (e == ext) return std::string(type);
    }
    // Reached by a stored type such as application/octet-stream when the file name is absent or
    // its extension unknown.
    if (ascii_lower(asset_id).find("_audio_") != std::string::npos) return "audio/mpeg";
    return std::string(trimmed);
}

}  // namespace veyo::lesson
