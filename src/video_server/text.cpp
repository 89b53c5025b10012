/*
 * Decodes UTF-8 by hand for trimming, stepping through text and lossy conversion. These all rest
 * on one scanner, which yields either a whole code point or the number of bytes that belong to a
 * broken one. Trimming stops at malformed input, while the other two put U+FFFD in its place and
 * move on by at least one byte, so their loops always end.
 */
#include "video_server/text.h"

#include <cstdint>
#include <optional>

namespace veyo::video_server {
namespace {

struct Decoded {
    char32_t cp;
    size_t length;
};

// Length of the longest well-formed prefix of a sequence starting at text[i] that can
// still complete (0 for a byte that cannot start one), and the whole sequence when it
// is complete and well-formed.
struct Scan {
    // Equals the sequence length when `full` is set.
    size_t valid_prefix;
    std::optional<Decoded> full;
};

// Reads text[i] unchecked, so i must be below text.size(). The bytes E2 82 41 give a prefix of 2
// and no code point, leaving 41 to be scanned on its own.
Scan scan_utf8(std::string_view text, size_t i) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    if (b0 < 0x80) return {1, Decoded{b0, 1}};
    size_t need;
    char32_t cp;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        cp = b0 & 0x0F;
        // The narrowed second byte rejects overlong forms after E0 and F0, surrogates (D800 to
        // DFFF) after ED, and values above 10FFFF after F4.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, std::nullopt};
    }
    size_t k = 1;
    for (; k < need; ++k) {
        if (i + k >= text.size()) return {k, std::nullopt};
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return {k, std::nullopt};
        // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {need, Decoded{cp, need}};
}

// Does not check for surrogates or values above 10FFFF; the caller must pass a valid code point.
// U+FFFD becomes EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// The result is a view into `text`, so it is valid only as long as the caller's bytes are.
std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto s = scan_utf8(text, begin);
        if (!s.full || !is_unicode_white_space(s.full->cp)) break;
        begin += s.full->length;
    }
    size_t end = text.size();
    while (end > begin) {
        // The last code point starts at most 3 continuation bytes back.
        size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        auto s = scan_utf8(text, start);
        // The code point must end exactly at `end`. For a space followed by a stray 80, the step
        // back lands on the space, whose length of 1 falls short, so both bytes are kept.
        if (!s.full || start + s.full->length != end || !is_unicode_white_space(s.full->cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

CodePoint next_code_point(std::string_view text, size_t i) {
    auto s = scan_utf8(text, i);
    if (s.full) return {s.full->cp, s.full->length};
    return {0xFFFD, s.valid_prefix == 0 ? 1 : s.valid_prefix};
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first guess: one invalid byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto s = scan_utf8(bytes, i);
        if (s.full) {
            out.append(bytes.substr(i, s.full->length));
            i += s.full->length;
        } else {
            // One replacement covers the whole broken prefix: E2 82 41 becomes U+FFFD and "A",
            // while FF FF becomes two replacements.
            append_utf8(out, 0xFFFD);
            i += s.valid_prefix == 0 ? 1 : s.valid_prefix;
        }
    }
    return out;
}

// Works on bytes without a locale; multi-byte UTF-8 survives because its bytes are all 0x80 or
// above.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace veyo::video_server
