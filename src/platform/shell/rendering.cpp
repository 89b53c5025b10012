#include "platform/shell/rendering.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace veyo::shell {

namespace {

bool set(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    return v != nullptr && *v != '\0';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A switch as Mesa reads its own: "1", "true", "y" and "yes" in any case turn it on; any
// other value ("0", "false", "no", nonsense) leaves it off.
bool mesa_switch_on(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    if (v == nullptr) return false;
    const std::string_view text(v);
    if (text == "1") return true;
    for (std::string_view yes : {"true", "y", "yes"}) {
        if (equals_ignoring_case(text, yes)) return true;
    }
    return false;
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
    if (mesa_switch_on(env, "LIBGL_ALWAYS_SOFTWARE")) return true;
    if (const char* v = env("GALLIUM_DRIVER")) {
        std::string_view d(v);
        if (d == "llvmpipe" || d == "softpipe" || d == "swr") return true;
    }
    return !has_render_node(dri_dir);
}

}  // namespace veyo::shell
