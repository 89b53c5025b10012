#include "video_server/response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veyo::video_server {
namespace {

struct RangeCase {
    std::optional<std::string> value;
    std::uint64_t total;
    std::uint64_t start, end;  // expected when error is empty
    std::string error;
};

TEST(ParseRangeHeader, Table) {
    const std::string max = "18446744073709551615";
    const std::vector<RangeCase> cases = {
        {std::nullopt, 1000, 0, 1000, ""},
        {std::nullopt, 0, 0, 0, ""},
        {"bytes=0-", 1000, 0, 1000, ""},
        {"bytes=0-499", 1000, 0, 500, ""},
        {"bytes=500-", 1000, 500, 1000, ""},
        {"bytes=-200", 1000, 800, 1000, ""},
        {"bytes=-5000", 1000, 0, 1000, ""},
        {"bytes=0-5000", 1000, 0, 1000, ""},
        {"bytes=0-" + max, 1000, 0, 1000, ""},
        {"bytes=999-999", 1000, 999, 1000, ""},
        {"bytes=+10-+20", 1000, 10, 21, ""},
        {"bytes= 10-20", 1000, 10, 21, ""},
        {"bytes=10-20 ", 1000, 10, 21, ""},
        {"bytes=0-1,5-6", 1000, 0, 2, ""},
        {"bytes=0-1,garbage", 1000, 0, 2, ""},
        {"bytes=10 -20", 1000, 0, 0, "Invalid Range start: bytes=10 -20"},
        {"bytes=,0-5", 1000, 0, 0, "Invalid Range header: bytes=,0-5"},
        {"Bytes=0-", 1000, 0, 0, "Unsupported Range header: Bytes=0-"},
        {"bytes =0-", 1000, 0, 0, "Unsupported Range header: bytes =0-"},
        {"items=0-5", 1000, 0, 0, "Unsupported Range header: items=0-5"},
        {"", 1000, 0, 0, "Unsupported Range header: "},
        {"bytes", 1000, 0, 0, "Unsupported Range header: bytes"},
        {"bytes=5", 1000, 0, 0, "Invalid Range header: bytes=5"},
        {"bytes=", 1000, 0, 0, "Invalid Range header: bytes="},
        {"bytes=-", 1000, 0, 0, "Invalid Range suffix: bytes=-"},
        {"bytes=-x", 1000, 0, 0, "Invalid Range suffix: bytes=-x"},
        {"bytes=a-5", 1000, 0, 0, "Invalid Range start: bytes=a-5"},
        {"bytes=++1-5", 1000, 0, 0, "Invalid Range start: bytes=++1-5"},
        {"bytes=-1-5", 1000, 0, 0, "Invalid Range suffix: bytes=-1-5"},
        {"bytes=5-b", 1000, 0, 0, "Invalid Range end: bytes=5-b"},
        {"bytes=0--5", 1000, 0, 0, "Invalid Range end: bytes=0--5"},
        {"bytes=5-3", 1000, 0, 0, "Invalid byte range: 5-4"},
        {"bytes=1000-", 1000, 0, 0, "Invalid byte range: 1000-1000"},
        {"bytes=2000-3000", 1000, 0, 0, "Invalid byte range: 2000-1000"},
        {"bytes=-0", 1000, 0, 0, "Invalid byte range: 1000-1000"},
        {"bytes=0-", 0, 0, 0, "Invalid byte range: 0-0"},
        {"bytes=-5", 0, 0, 0, "Invalid byte range: 0-0"},
        {"bytes=18446744073709551616-", 1000, 0, 0,
         "Invalid Range start: bytes=18446744073709551616-"},
        {"bytes=0-18446744073709551616", 1000, 0, 0,
         "Invalid Range end: bytes=0-18446744073709551616"},
        {"bytes=" + max + "-", 1000, 0, 0, "Invalid byte range: " + max + "-1000"},
        {"bytes=0-" + max, UINT64_MAX, 0, UINT64_MAX, ""},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> value;
        if (c.value) value = *c.value;
        auto r = parse_range_header(value, c.total);
        const std::string label = c.value.value_or("<none>") + " / " + std::to_string(c.total);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << label << ": " << r.error();
            EXPECT_EQ(r->start, c.start) << label;
            EXPECT_EQ(r->end, c.end) << label;
        } else {
            ASSERT_FALSE(r.ok()) << label;
            EXPECT_EQ(r.error(), c.error) << label;
        }
    }
}

TEST(BuildErrorResponse, StatusFromWordsAndEmptyBody) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"Forbidden", 403},
        {"Forbidden: path traversal", 403},
        {"Stream asset not registered", 404},
        {"Bundle file not downloaded: pages/a.html", 404},
        {"Bundle file not found in manifest: x", 404},
        {"Lesson item not found: i1", 404},
        {"Bad Request: empty bundle path", 400},
        {"Bad Request", 400},
        {"Bad Reques", 500},
        {"x Bad Request", 500},
        {"Invalid or expired stream token", 500},
        {"Item i has no bundle", 500},
        {"No such file or directory", 500},
        {"Invalid Range start: not found", 404},  // the echoed value decides
        {"forbidden", 500},
        {"", 500},
    };
    for (const auto& [text, status] : cases) {
        auto r = build_error_response(text);
        EXPECT_EQ(r.status, status) << text;
        EXPECT_EQ(r.headers.size(), 2u);
        EXPECT_EQ(std::get<std::string>(r.body), "");
    }
}

std::vector<std::string> names(const OfflineResponse& r) {
    std::vector<std::string> out;
    for (const auto& h : r.headers)
        out.push_back(h.first);
    return out;
}

TEST(Builders, StatusesHeaderOrderAndValues) {
    using V = std::vector<std::string>;
    const V cors = {"access-control-allow-origin", "access-control-expose-headers"};
    auto with = [&](V tail) {
        V all = cors;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    auto full = build_full_response("video/mp4", 1000, std::string(1000, 'x'));
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(names(full),
              with({"content-type", "content-length", "accept-ranges", "cache-control"}));
    EXPECT_EQ(full.headers[0].second, "*");
    EXPECT_EQ(full.headers[1].second, "Content-Length, Content-Range, Accept-Ranges, Content-Type");
    EXPECT_EQ(full.headers[2].second, "video/mp4");
    EXPECT_EQ(full.headers[3].second, "1000");
    EXPECT_EQ(full.headers[4].second, "bytes");
    EXPECT_EQ(full.headers[5].second, "no-store, no-cache, must-revalidate");
    // content-length is the smaller of the total and the body
    EXPECT_EQ(build_full_response("t", 10, std::string(4, 'x')).headers[3].second, "4");
    EXPECT_EQ(build_full_response("t", 3, std::string(4, 'x')).headers[3].second, "3");

    auto head = build_head_response("text/html", 5000);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(names(head), names(full));
    EXPECT_EQ(head.headers[3].second, "5000");
    EXPECT_EQ(body_length(head.body), 0u);

    auto part = build_partial_response("audio/mpeg", 10, 21, 1000, std::string(11, 'x'));
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(names(part), with({"content-type", "content-range", "content-length", "accept-ranges",
                                 "cache-control"}));
    EXPECT_EQ(part.headers[3].second, "bytes 10-20/1000");
    EXPECT_EQ(part.headers[4].second, "11");
    EXPECT_EQ(build_partial_response("t", 0, 0, 0, std::string()).headers[3].second, "bytes 0-0/0");

    auto pre = build_preflight_response();
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(names(pre), with({"access-control-allow-methods", "access-control-allow-headers",
                                "access-control-max-age"}));
    EXPECT_EQ(pre.headers[2].second, "GET, HEAD, OPTIONS");
    EXPECT_EQ(pre.headers[3].second, "Range, Content-Type");
    EXPECT_EQ(pre.headers[4].second, "86400");

    auto st = build_status_response(405);
    EXPECT_EQ(st.status, 405);
    EXPECT_EQ(names(st), cors);
}

TEST(Builders, FileBodyLengthIsTheSliceNotTheFile) {
    FileBody slice{nullptr, 100, 64};
    auto r = build_partial_response("video/mp4", 100, 164, 1 << 30, slice);
    EXPECT_EQ(r.headers[4].second, "64");
    EXPECT_EQ(body_length(r.body), 64u);
}

TEST(ResolveContentType, Table) {
    struct Case {
        std::string stored, asset;
        std::optional<std::string> file;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {" Video/MP4 ", "a", std::nullopt, "Video/MP4"},
        {"application/xhtml+xml", "a", "x.mp4", "application/xhtml+xml"},
        {"application/JSON", "a", "x.mp4", "application/JSON"},
        {"text/plain", "L1_AUDIO_0", std::nullopt, "text/plain"},
        {"application/octet-stream", "a", "Clip.MKV", "video/x-matroska"},
        {"application/octet-stream", "a", "video.backup.mp4", "video/mp4"},
        {"application/octet-stream", "a", "mp3", "audio/mpeg"},
        {"application/octet-stream", "a", "page.HTM", "text/html"},
        {"application/octet-stream", "x_audio_1", "notes.txt", "audio/mpeg"},
        {"application/octet-stream", "L1_AUDIO_0", std::nullopt, "audio/mpeg"},
        {"application/octet-stream", "L1_media_0", std::nullopt, "application/octet-stream"},
        {"", "L1_media_0", std::nullopt, ""},
        {"\xC2\xA0 binary\xE3\x80\x80", "a", std::nullopt, "binary"},  // NBSP, ideographic space
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> file;
        if (c.file) file = *c.file;
        EXPECT_EQ(resolve_content_type(c.stored, c.asset, file), c.expected)
            << c.stored << " / " << c.asset;
    }
}

}  // namespace
}  // namespace veyo::video_server
