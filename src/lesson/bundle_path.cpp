/*
 * Brings bundle paths to one spelling and compares them in that form.
 */
#include "lesson/bundle_path.h"

#include "common/ascii.h"
#include "common/utf8.h"

namespace veyo::lesson {

std::string normalize_bundle_path(std::string_view text) {
    // Trimmed first, so that slashes behind outer spaces are reached: " /js\app.js/ " becomes
    // "js/app.js".
    text = trim_unicode_whitespace(text);
    while (text.starts_with('/'))
        text.remove_prefix(1);
    while (text.ends_with('/'))
        text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool same_bundle_path(std::string_view a, std::string_view b) {
    return ascii_iequals(normalize_bundle_path(a), normalize_bundle_path(b));
}

}  // namespace veyo::lesson
