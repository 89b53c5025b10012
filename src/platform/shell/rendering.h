#pragma once

// How the web view draws, chosen once at start from what the machine offers.

#include <filesystem>
#include <functional>
#include <string>

namespace veyo::shell {

// Reads one environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// Whether GL on this machine can only be rasterised in software: no DRM render node (no
// GPU driver at all, as in a virtual display or a machine without working drivers), or
// Mesa told to use its software rasteriser. Composited drawing then costs several cores
// for one small animation, since every frame of the whole window goes through the
// software rasteriser; drawing without compositing repaints only what changed.
// WebKit's own switches (WEBKIT_FORCE_COMPOSITING_MODE, WEBKIT_DISABLE_COMPOSITING_MODE)
// still rule: when either is set this answers false and WebKit decides.
bool draw_without_compositing(const EnvLookup& env, const std::filesystem::path& dri_dir);

}  // namespace veyo::shell
