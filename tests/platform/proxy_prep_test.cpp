// The desktop's proxy settings read once on the start's thread. A process of its own:
// whatever registered a type earlier in it would hide what the first lookup registers.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http_test_server.h"
#include "platform/http_client.h"
#include "type_census.h"

namespace {

using veyo::platform::HttpOutcome;
using veyo::platform::HttpRequest;
using veyo::platform::HttpSink;

// A transfer on a thread of its own, as a download or a page's fetch runs.
std::string fetch_on_another_thread(const std::string& url, HttpOutcome& outcome) {
    std::string body;
    std::thread([&] {
        HttpRequest request;
        request.url = url;
        request.user_agent = "TestAgent/1.0";
        HttpSink sink;
        sink.on_body = [&](std::string_view piece) -> veyo::Result<void> {
            body.append(piece);
            return veyo::Ok();
        };
        outcome = veyo::platform::http_perform(request, sink);
    }).join();
    return body;
}

TEST(ProxyPreparation, LeavesNoTypeForATransferOnAnotherThreadToRegister) {
    veyo::testing::HttpTestServer server;
    server.serve("/file", "body");
    veyo::platform::prepare_proxy_lookup();

    const auto before = veyo::test::type_census();
    HttpOutcome outcome;
    EXPECT_EQ(fetch_on_another_thread(server.url("/file"), outcome), "body");
    EXPECT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_EQ(veyo::test::census_added(before, veyo::test::type_census()),
              std::vector<std::string>{});
}

}  // namespace
