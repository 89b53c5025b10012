#include "platform/shell/rendering.h"

#include <string_view>
#include <system_error>

#include "common/ascii.h"

namespace veyo::shell {

namespace {

bool set(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    return v != nullptr && *v != '\0';
}

// A switch that is off unless set, as Mesa reads its own: exactly "1", or "t", "true", "y"
// or "yes" in any case, turns it on; anything else ("0", "f", "false", "n", "no", nonsense)
// leaves it off.
bool mesa_switch_on(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    if (v == nullptr) return false;
    const std::string_view text(v);
    if (text == "1") return true;
    for (std::string_view yes : {"t", "true", "y", "yes"}) {
        if (ascii_iequals(text, yes)) return true;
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
