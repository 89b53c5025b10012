/*
 * Writes JSON values as compact text, turning the exception the library throws for ill-formed
 * UTF-8 into an error Result; plain text is repaired before it is quoted, so quoting does not meet
 * that failure.
 */
#include "common/json_text.h"

#include "common/utf8.h"

namespace veyo {
namespace {

template <class Json>
Result<std::string> dump_compact(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.type_error.316] " tag.
        std::string text = e.what();
        const std::size_t tag_end = text.find("] ");
        // Without a leading tag the message stays whole, even if "] " occurs inside it.
        if (text.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos) {
            text.erase(0, tag_end + 2);
        }
        return Err(decode_utf8_lossy(text));
    }
}

}  // namespace

Result<std::string> dump_json_compact(const nlohmann::ordered_json& value) {
    return dump_compact(value);
}

Result<std::string> dump_json_compact(const nlohmann::json& value) {
    return dump_compact(value);
}

std::string json_quote(std::string_view text) {
    return nlohmann::json(decode_utf8_lossy(text)).dump();
}

}  // namespace veyo
