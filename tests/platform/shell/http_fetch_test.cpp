/*
 * Checks how page arguments become a request, how a reply goes back as JSON, and how a URL is held
 * to its scope. Binary data crosses JSON as base64 both ways, with bodyEncoding telling it from
 * text. The scope test needs no server, since each URL it tries must be refused.
 */
#include "platform/shell/gtk/http_fetch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veyo::shell {
namespace {

TEST(HttpFetch, ReadsThePageArguments) {
    auto req = parse_fetch_args(R"({"url":"https://api.x.vn/a","method":"POST",
        "headers":[["Content-Type","application/json"],["Authorization","Bearer t"]],
        "body":"AAEC/w==","bodyEncoding":"base64"})");
    ASSERT_TRUE(req.ok()) << req.error();
    EXPECT_EQ(req->method, "POST");
    EXPECT_EQ(req->headers.size(), 2u);
    EXPECT_TRUE(req->has_body);
    // The explicit length 4 matters: the first byte is zero, so a plain literal would give an
    // empty string.
    EXPECT_EQ(req->body, std::string("\x00\x01\x02\xff", 4));

    // The JSON parser turns \r\n into a real line break, which would otherwise start a second
    // header.
    for (const char* bad : {R"({})", R"({"url":1})", R"({"url":"https://a/","method":"G T"})",
                            R"({"url":"https://a/","method":"CONNECT"})",
                            R"({"url":"https://a/","headers":[["X","a\r\nEvil: 1"]]})",
                            R"({"url":"https://a/","headers":[["X:Y","1"]]})",
                            R"({"url":"https://a/","headers":[["X"]]})"}) {
        EXPECT_FALSE(parse_fetch_args(bad).ok()) << bad;
    }
}

TEST(HttpFetch, RepliesTextAsTextAndBytesAsBase64) {
    FetchReply text{
        200, "OK", "https://api.x.vn/a", {{"content-type", "application/json"}}, "{\"ok\":true}"};
    auto t = nlohmann::json::parse(fetch_reply_json(text));
    EXPECT_EQ(t["bodyEncoding"], "utf8");
    EXPECT_EQ(t["body"], "{\"ok\":true}");
    EXPECT_EQ(t["headers"][0][1], "application/json");
    // 0xff never occurs in UTF-8, so this body can't go as text.
    FetchReply bin{200, "", "https://x/", {}, std::string("\x00\xff\xfe", 3)};
    auto b = nlohmann::json::parse(fetch_reply_json(bin));
    EXPECT_EQ(b["bodyEncoding"], "base64");
    EXPECT_EQ(b["body"], "AP/+");
}

TEST(HttpFetch, RefusesUrlsOutsideTheScopeBeforeSending) {
    Scope scope;
    scope.allow.push_back(*parse_url_pattern("https://api.x.vn/**"));
    // In the second URL api.x.vn is only the user name; the host is evil.vn.
    for (const char* url : {"http://api.x.vn/a", "https://api.x.vn@evil.vn/", "https://evil.vn/",
                            "ftp://api.x.vn/", "not a url"}) {
        FetchRequest req;
        req.url = url;
        auto r = http_fetch(req, scope);
        ASSERT_FALSE(r.ok()) << url;
        // The exact text tells a scope refusal from a network failure.
        EXPECT_EQ(r.error(), std::string("url not allowed on the configured scope: ") + url);
    }
}

}  // namespace
}  // namespace veyo::shell
