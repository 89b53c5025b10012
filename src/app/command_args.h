#pragma once

// The page arguments of a command: what each command expects by key, and their decoding
// from the call's JSON object by the one record reader, with the bridge's refusal texts.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "lesson/manifest.h"

namespace veyo::app {

// The arguments of a call arrived as a raw byte body instead of a JSON object.
struct RawBytes {
    std::string bytes;
};
using InvokeArgs = std::variant<nlohmann::json, RawBytes>;

// One entry of a bulk settings or catalogue-cache migration.
struct CatalogCacheEntryInput {
    std::string key;
    std::string value;
};

enum class ArgKind {
    Text,              // a JSON string, copied unchanged
    OptionalText,      // the same, or absent, or null
    ManifestResponse,  // the service's manifest reply
    Entries,           // a list of CatalogCacheEntryInput
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind = ArgKind::Text;
};

using ArgValue = std::variant<std::string, std::optional<std::string>, lesson::ManifestApiResponse,
                              std::vector<CatalogCacheEntryInput>>;
// The decoded values in the order of the command's ArgSpecs.
using Args = std::vector<ArgValue>;

// Decodes in the order of `specs`; the first failure is the call's refusal text:
// "invalid args `{key}` for command `{command}`: {reason}".
Result<Args> decode_page_args(std::string_view command, const std::vector<ArgSpec>& specs,
                              const InvokeArgs& args);

inline const std::string& text_arg(const Args& args, std::size_t i) {
    return std::get<std::string>(args[i]);
}
inline const std::optional<std::string>& optional_text_arg(const Args& args, std::size_t i) {
    return std::get<std::optional<std::string>>(args[i]);
}

}  // namespace veyo::app
