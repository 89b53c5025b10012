/*
 * Picks a file's content type by matching the end of its path against a fixed table.
 */
#include "platform/shell/mime_types.h"

#include <array>
#include <utility>

namespace veyo::shell {

std::string mime_type_for(std::string_view path) {
    // Keep the size equal to the number of rows: a spare pair would have an empty extension, which
    // every path ends with, and unknown files would get an empty type.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // The dot in each extension keeps ".js" from matching "app.mjs".
    for (const auto& [ext, type] : kTypes) {
        if (path.ends_with(ext)) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace veyo::shell
