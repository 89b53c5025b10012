#include "platform/shell/rendering.h"

#include <string_view>
#include <system_error>

namespace veyo::shell {

namespace {

bool set(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    return v != nullptr && *v != '\0';
}

bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

bool draw_without_compositing(const EnvLookup& env, const std::filesystem::path& dri_dir) {
    if (set(env, "WEBKIT_FORCE_COMPOSITING_MODE") || set(env, "WEBKIT_DISABLE_COMPOSITING_MODE"))
        return false;
    if (set(env, "LIBGL_ALWAYS_SOFTWARE")) {
        std::string_view v(env("LIBGL_ALWAYS_SOFTWARE"));
        if (v != "0" && v != "false") return true;
    }
    if (const char* v = env("GALLIUM_DRIVER")) {
        std::string_view d(v);
        if (d == "llvmpipe" || d == "softpipe" || d == "swr") return true;
    }
    return !has_render_node(dri_dir);
}

}  // namespace veyo::shell
