#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/shell/permissions.h"

namespace veyo::shell {

struct FetchRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_body = false;
    std::string body;  // raw bytes
};

struct FetchReply {
    int status = 0;
    std::string status_text;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // raw bytes
};

// Reads the page's `plugin:http|fetch` arguments.
Result<FetchRequest> parse_fetch_args(const std::string& args_json);
// The reply as the page reads it: text bodies as UTF-8, others as base64.
nlohmann::ordered_json fetch_reply(const FetchReply& reply);
std::string fetch_reply_json(const FetchReply& reply);

// Sends the request, following at most 10 redirects, each hop checked against `scope`;
// 60 s for the whole request. Blocks: run it off the main thread.
Result<FetchReply> http_fetch(const FetchRequest& request, const Scope& scope);

std::string scope_refusal(const std::string& url);

}  // namespace veyo::shell
