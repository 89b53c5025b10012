/*
 * Checks, decodes, trims, splits and encodes UTF-8 by hand. One scanner judges multi-byte
 * sequences for both the strict reader and the lossy decoder, so the two agree on what is
 * ill-formed, and the white-space functions go through the strict reader. No state is kept between
 * calls. Trimmed and split results are views into the caller's bytes, which must outlive them.
 */
#include "common/utf8.h"

namespace veyo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Walks one sequence starting at `pos`. Returns the number of bytes that belong to it: the whole
// sequence when it is well-formed (valid = true), else the maximal ill-formed subpart (at least 1).
std::size_t scan_sequence(std::string_view s, std::size_t pos, char32_t& cp, bool& valid) {
    // pos must be below s.size(); both callers test that first.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    valid = false;
    if (b0 < 0x80) {
        cp = b0;
        valid = true;
        return 1;
    }
    // low and high bound the next byte. Only the second byte of a sequence can have a range
    // narrower than 80..BF, and that range alone rules out overlongs, surrogates and values past
    // the end, so cp needs no test afterwards.
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2. They end up
    // in the last branch, together with stray continuation bytes and F5..FF.
    if (in_range(b0, 0xC2, 0xDF)) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (in_range(b0, 0xE0, 0xEF)) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // no overlongs
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (in_range(b0, 0xF0, 0xF4)) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // no overlongs
        if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 1;
    }
    std::size_t len = 1;
    for (std::size_t i = 0; i < need; ++i) {
        // Cut off by the end of the text: E2 82 as the last bytes returns 2, which the lossy
        // decoder turns into a single U+FFFD.
        if (pos + len >= s.size()) return len;
        const auto b = static_cast<unsigned char>(s[pos + len]);
        // The byte that does not fit is left uncounted, because it may start a sequence of its
        // own: E2 41 returns 1, and 41 is then read as "A".
        if (!in_range(b, low, high)) return len;
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    valid = true;
    return len;
}

}  // namespace

// 0 means either the end of the text or an ill-formed sequence, so a loop that wants to go past
// bad bytes must choose its own step.
std::size_t decode_utf8_at(std::string_view bytes, std::size_t pos, char32_t& code_point) {
    if (pos >= bytes.size()) return 0;
    bool valid = false;
    const std::size_t len = scan_sequence(bytes, pos, code_point, valid);
    return valid ? len : 0;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < bytes.size()) {
        // ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t len = decode_utf8_at(bytes, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    // Well-formed input is copied whole; the loop below runs only when at least one replacement is
    // needed.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Only a starting size: a replacement takes three bytes and may stand for a single one, so the
    // text can grow beyond it.
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t cp = 0;
        bool valid = false;
        const std::size_t len = scan_sequence(bytes, pos, cp, valid);
        if (valid) {
            out.append(bytes.substr(pos, len));
        } else {
            append_utf8(out, kReplacement);
        }
        // len is at least 1 for ill-formed bytes too, so the loop moves on every time.
        pos += len;
    }
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Length of the white-space character at `pos`, or 0.
std::size_t whitespace_at(std::string_view text, std::size_t pos) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(text, pos, cp);
    // The length is tested first, since cp means nothing after a failed decode.
    return (len != 0 && is_unicode_whitespace(cp)) ? len : 0;
}

// Length of the white-space character that ends at `end`, or 0.
std::size_t whitespace_before(std::string_view text, std::size_t end) {
    // A sequence is at most 4 bytes: try each possible start.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        char32_t cp = 0;
        // The decoded length must equal len, so that the character ends exactly at end. For E3 80
        // 80 (U+3000), starts one and two bytes back hit continuation bytes and fail, and three
        // bytes back matches.
        if (decode_utf8_at(text, end - len, cp) == len) return is_unicode_whitespace(cp) ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = whitespace_at(text, begin);
        if (len == 0) break;
        begin += len;
    }
    std::size_t end = text.size();
    // Stopping at begin keeps the subtraction below from going negative; text of nothing but white
    // space gives an empty view.
    while (end > begin) {
        const std::size_t len = whitespace_before(text, end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    // npos means that no piece is open.
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t ws = whitespace_at(text, pos);
        if (ws != 0) {
            if (start != std::string_view::npos) {
                pieces.push_back(text.substr(start, pos - start));
                start = std::string_view::npos;
            }
            pos += ws;
            continue;
        }
        if (start == std::string_view::npos) start = pos;
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(text, pos, cp);
        // An ill-formed byte is not white space: it stays in the current piece, and the scan steps
        // over it alone.
        pos += (len == 0) ? 1 : len;
    }
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

void append_utf8(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so that the branches below only see values that have a
    // UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte takes the top bits and each following byte six more: U+00E9 becomes C3 A9.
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

}  // namespace veyo
