#include "app/command_reply.h"

#include <exception>

namespace veyo::app {

std::string encode_command_error(std::string_view code, std::string_view message) {
    try {
        nlohmann::ordered_json error = nlohmann::ordered_json::object();
        error["code"] = std::string(code);
        error["message"] = std::string(message);
        // Strict UTF-8: a message that cannot be written falls back to the bare text.
        return error.dump();
    } catch (const std::exception&) {
        return std::string(message);
    }
}

}  // namespace veyo::app
