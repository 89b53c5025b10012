#include "app/offline_scheme.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "video_server/file_body.h"

namespace veyo::app {
namespace {

TEST(OfflineScheme, BuildsTheRequestFromTheUri) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        {"veyo-offline://localhost/t/abc", "/t/abc"},
        {"veyo-offline://localhost/t/abc?x=1#frag", "/t/abc"},
        {"veyo-offline://localhost/b/tok/a%20b/index.html", "/b/tok/a%20b/index.html"},
        {"veyo-offline://localhost", "/"},
        {"veyo-offline://localhost?x", "/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offline_request_from("GET", c.uri, {}).path, c.path) << c.uri;
    }
}

TEST(OfflineScheme, TakesTheFirstPrintableRangeHeader) {
    auto two = offline_request_from("GET", "veyo-offline://localhost/t/x",
                                    {{"Range", "bytes=5-"}, {"range", "bytes=9-"}});
    EXPECT_EQ(two.range, "bytes=5-");
    auto lower =
        offline_request_from("HEAD", "veyo-offline://localhost/t/x", {{"rAnGe", "bytes=0-\t"}});
    EXPECT_EQ(lower.method, "HEAD");
    EXPECT_EQ(lower.range, "bytes=0-\t");
    auto odd = offline_request_from("GET", "veyo-offline://localhost/t/x",
                                    {{"Range",
                                      "bytes=\x01"
                                      "0-"}});
    EXPECT_FALSE(odd.range.has_value());
    auto none = offline_request_from("GET", "veyo-offline://localhost/t/x", {{"Accept", "*/*"}});
    EXPECT_FALSE(none.range.has_value());
}

TEST(OfflineScheme, ReadsFileRangesWholeAndRefusesATornRead) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / ("veyo-scheme-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << "0123456789";
    auto handle = video_server::open_file_for_reading(file);
    ASSERT_TRUE(handle.ok()) << handle.error();
    auto part = response_body_bytes(video_server::FileBody{*handle, 3, 4});
    ASSERT_TRUE(part.ok());
    EXPECT_EQ(*part, "3456");
    EXPECT_EQ(*response_body_bytes(std::string("text")), "text");
    // The file shrank after it was opened: no partial body passes as whole.
    fs::resize_file(file, 5);
    EXPECT_FALSE(response_body_bytes(video_server::FileBody{*handle, 3, 4}).ok());
    fs::remove(file);
}

}  // namespace
}  // namespace veyo::app
