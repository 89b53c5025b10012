#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace veyo {

// Compact JSON text (no white space between tokens, non-ASCII kept as UTF-8). Fails only for
// text that is not UTF-8, which the JSON writer cannot represent.
Result<std::string> dump_json_compact(const nlohmann::ordered_json& value);
Result<std::string> dump_json_compact(const nlohmann::json& value);

// A JSON string literal for the text, on one line; ill-formed UTF-8 shows as U+FFFD.
std::string json_quote(std::string_view text);

}  // namespace veyo
