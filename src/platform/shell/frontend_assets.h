#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veyo::shell {

// One file of the built front end, zlib-compressed at build time.
struct FrontendAsset {
    const char* path;  // "/index.html", "/assets/index-3f2a.js", ...
    const unsigned char* data;
    std::size_t size;
    std::size_t raw_size;
};

// The table compiled into the program (the front end's dist/, or a test page).
const FrontendAsset* frontend_assets();
std::size_t frontend_asset_count();

const FrontendAsset* find_frontend_asset(std::string_view path);
std::optional<std::string> inflate_frontend_asset(const FrontendAsset& asset);

}  // namespace veyo::shell
