/*
 * Finds a front-end file in the compiled-in table by exact path and unpacks it with zlib into a
 * string of its recorded size.
 */
#include "platform/shell/frontend_assets.h"

#include <zlib.h>

namespace veyo::shell {

const FrontendAsset* find_frontend_asset(std::string_view path) {
    const FrontendAsset* all = frontend_assets();
    for (std::size_t i = 0; i < frontend_asset_count(); ++i) {
        if (path == all[i].path) return &all[i];
    }
    return nullptr;
}

std::optional<std::string> inflate_frontend_asset(const FrontendAsset& asset) {
    std::string out(asset.raw_size, '\0');
    uLongf len = static_cast<uLongf>(out.size());
    // Output shorter than raw_size fails too, so no partial file gets out.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, asset.data,
                   static_cast<uLong>(asset.size)) != Z_OK ||
        len != asset.raw_size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace veyo::shell
