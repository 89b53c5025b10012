// Percent-encoded paths: the bundle path of an offline URL as the server decodes it, and
// the encoder that builds those URLs from a manifest's file paths.
//
// What must hold: decoding never grows the text; decoding what the encoder wrote gives the
// original bytes back; a bundle path that is taken is UTF-8 with no ".." segment; and the
// path of a bundle file, put in a URL and decoded by the server, names the same file.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/offline_urls.h"
#include "check.h"
#include "common/percent.h"
#include "common/utf8.h"
#include "video_server/handler.h"

namespace {

bool only_url_characters(std::string_view encoded) {
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) continue;
        if (c != '%' || encoded.size() - i < 3) return false;
        i += 2;
    }
    return true;
}

bool has_dot_dot_segment(std::string_view path) {
    for (;;) {
        const std::size_t slash = path.find('/');
        if (path.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) return false;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string decoded = veyo::percent_decode(text);
    FUZZ_CHECK(decoded.size() <= text.size());

    const std::string encoded = veyo::percent_encode_segment(text);
    FUZZ_CHECK(only_url_characters(encoded));
    FUZZ_CHECK(veyo::percent_decode(encoded) == text);

    auto bundle_path = veyo::video_server::decode_bundle_path(text);
    if (bundle_path) {
        FUZZ_CHECK(!bundle_path->empty());
        FUZZ_CHECK(veyo::is_valid_utf8(*bundle_path));
        FUZZ_CHECK(!has_dot_dot_segment(*bundle_path));
    }

    // A manifest's paths are JSON text, so UTF-8.
    if (veyo::is_valid_utf8(text)) {
        std::string_view file_path = text;
        while (file_path.starts_with('/'))
            file_path.remove_prefix(1);
        auto served = veyo::video_server::decode_bundle_path(veyo::app::encode_url_path(text));
        if (file_path.empty() || has_dot_dot_segment(file_path)) {
            FUZZ_CHECK(!served);
        } else {
            FUZZ_CHECK(served && *served == file_path);
        }
    }
    return 0;
}
