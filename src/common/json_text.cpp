#include "common/json_text.h"

#include "common/utf8.h"

namespace veyo {
namespace {

template <class Json>
Result<std::string> dump_compact(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return Err(e.what());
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
