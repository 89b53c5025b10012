#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace veyo::shell {

// Whether WebKit would load `url` under `rules_json`: the last matching rule decides, a
// block unless an ignore-previous-rules rule matches after it. Its patterns are a subset of
// ECMAScript's, matched case-insensitively. WebKit matches the URL as its parser writes
// it: hand this the same text.
inline bool loads_under(const std::string& rules_json, const std::string& url) {
    bool blocked = false;
    for (const auto& rule : nlohmann::json::parse(rules_json)) {
        std::regex filter(rule["trigger"]["url-filter"].get<std::string>(),
                          std::regex::ECMAScript | std::regex::icase);
        if (!std::regex_search(url, filter)) continue;
        const auto type = rule["action"]["type"].get<std::string>();
        if (type == "block") blocked = true;
        if (type == "ignore-previous-rules") blocked = false;
        EXPECT_FALSE(rule["trigger"].contains("load-context")) << "every frame, the top too";
    }
    return !blocked;
}

}  // namespace veyo::shell
