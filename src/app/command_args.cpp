/*
 * Turns the JSON payload of a page call into typed values, one per ArgSpec and in the same order,
 * so that a command body can fetch them by index. decode_page_args looks up each key and hands the
 * value to read_arg, which picks a reader by kind. A failed read comes back as a bare reason, and
 * the key and command are added around it on the way out. Nothing is kept between calls.
 */
#include "app/command_args.h"

#include "common/json_record.h"

namespace veyo::json_record {

// This specialization has to be seen before read_arg instantiates read_record_list for the type.
template <>
struct RecordSpec<app::CatalogCacheEntryInput> {
    static constexpr const char* name = "CatalogCacheEntryInput";
    static constexpr std::array<Field<app::CatalogCacheEntryInput>, 2> fields{{
        {"key", true,
         [](Cursor& c, app::CatalogCacheEntryInput& r) { return read_text(c, r.key); }},
        {"value", true,
         [](Cursor& c, app::CatalogCacheEntryInput& r) { return read_text(c, r.value); }},
    }};
};

}  // namespace veyo::json_record

namespace veyo::app {
namespace {

namespace jr = json_record;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(why);
}

// T cannot be deduced from the arguments, so the caller names it; it has to be one of the
// alternatives of ArgValue.
template <class T, class Reader>
Result<ArgValue> read_as(const nlohmann::json& value, Reader reader) {
    auto read = jr::read_whole<T>(jr::tokenize_json_value(value), reader);
    if (!read) return std::move(read).take_error();
    return ArgValue(std::move(*read));
}

Result<ArgValue> read_arg(const nlohmann::json& value, ArgKind kind) {
    switch (kind) {
        case ArgKind::Text:
            return read_as<std::string>(value, jr::read_text);
        case ArgKind::OptionalText:
            return read_as<std::optional<std::string>>(value, jr::read_opt_text);
        case ArgKind::ManifestResponse: {
            auto response = lesson::read_manifest_api_response(value);
            if (!response) return std::move(response).take_error();
            return ArgValue(std::move(*response));
        }
        case ArgKind::Entries:
            return read_as<std::vector<CatalogCacheEntryInput>>(
                value, jr::read_record_list<CatalogCacheEntryInput>);
    }
    return Err("unknown argument kind");
}

}  // namespace

Result<Args> decode_page_args(std::string_view command, const std::vector<ArgSpec>& specs,
                              const InvokeArgs& invoke_args) {
    Args args;
    args.reserve(specs.size());
    for (const ArgSpec& spec : specs) {
        // Tested inside the loop, so a command without arguments accepts a byte body. Without the
        // test, std::get below would throw on one.
        if (std::holds_alternative<RawBytes>(invoke_args)) {
            return Err(invalid_args(spec.key, command,
                                    "command " + std::string(command) +
                                        " expected a value for key " + std::string(spec.key) +
                                        " but the IPC call used a bytes payload"));
        }
        const auto& object = std::get<nlohmann::json>(invoke_args);
        // Null here means an absent key. A JSON null gives a real pointer and is judged by
        // read_arg, while a payload such as [1] has no keys and ends as a missing key.
        const nlohmann::json* value = nullptr;
        if (object.is_object()) {
            auto it = object.find(std::string(spec.key));
            if (it != object.end()) value = &*it;
        }
        if (value == nullptr) {
            // An absent optional still takes its slot, so the indices of later arguments do not
            // shift.
            if (spec.kind == ArgKind::OptionalText) {
                args.emplace_back(std::optional<std::string>());
                continue;
            }
            return Err(invalid_args(spec.key, command,
                                    "command " + std::string(command) + " missing required key " +
                                        std::string(spec.key)));
        }
        auto decoded = read_arg(*value, spec.kind);
        if (!decoded) return Err(invalid_args(spec.key, command, decoded.error()));
        args.push_back(std::move(*decoded));
    }
    return args;
}

}  // namespace veyo::app
