#pragma once

// What a command answers: its reply or its refusal text, and the CommandError text that
// most refusals carry.

#include <string>
#include <string_view>

#include "common/responder.h"
#include "common/result.h"

namespace veyo::app {

using veyo::Reply;
using veyo::Responder;

// A body's outcome: the reply, or the refusal text exactly as the page must receive it
// (a CommandError JSON text built with encode_command_error, or a bare text for the
// remembered-login commands).
using CommandResult = Result<Reply>;

// The CommandError text: {"code":...,"message":...}, compact, code first.
std::string encode_command_error(std::string_view code, std::string_view message);
inline std::string internal_error(std::string_view message) {
    return encode_command_error("internal_error", message);
}

}  // namespace veyo::app
