/*
 * Encodes bytes as padded standard Base64 and decodes either alphabet strictly. Both directions
 * move bits through an integer, the encoder three bytes at a time and the decoder one character at
 * a time. sextet is the decoder's only character check, so whatever it refuses makes the whole
 * text fail.
 */
#include "common/base64.h"

#include <cstdint>

namespace veyo {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value 0 to 63 of a character, or -1 outside the alphabet. The alphabets differ only in 62
// and 63, so '-' is refused under Standard and '+' under UrlSafe.
int sextet(char c, Base64Alphabet alphabet) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (alphabet == Base64Alphabet::Standard) {
        if (c == '+') return 62;
        if (c == '/') return 63;
    } else {
        if (c == '-') return 62;
        if (c == '_') return 63;
    }
    return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to an unsigned byte come first: where char is signed, a byte such as 0xFF
        // would otherwise spread ones over the higher bits.
        const std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(kStandard[(n >> 18) & 63]);
        out.push_back(kStandard[(n >> 12) & 63]);
        out.push_back(kStandard[(n >> 6) & 63]);
        out.push_back(kStandard[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, with zeros in place of the absent ones. "Ma" gives 0x4D6100,
        // whose groups 19, 22 and 4 are written "TWE=".
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out.push_back(kStandard[(n >> 18) & 63]);
        out.push_back(kStandard[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kStandard[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                         Base64Padding padding) {
    std::size_t data_len = text.size();
    if (padding == Base64Padding::Required) {
        if (text.size() % 4 != 0) return std::nullopt;
        while (data_len > 0 && text[data_len - 1] == '=')
            --data_len;
        const std::size_t pads = text.size() - data_len;
        // Needed besides the next check: "A===" has one data character and three pads, which that
        // formula would accept.
        if (pads > 2) return std::nullopt;
        // Exactly the '=' that complete the last group.
        if (pads != (4 - data_len % 4) % 4) return std::nullopt;
    }
    // A lone last character carries 6 bits, too few for a byte. Unpadded text is first checked for
    // this here.
    if (data_len % 4 == 1) return std::nullopt;

    std::string out;
    out.reserve(data_len * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        const int v = sextet(text[i], alphabet);
        if (v < 0) return std::nullopt;  // '=' inside the data lands here too
        // Bytes already written stay above the pending bits and drop off the top of the unsigned
        // value; only the low `bits` bits still count.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // The last character's unused low bits must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace veyo
