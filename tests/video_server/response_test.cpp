/*
 * Pins the exact status, header order, header values and body size that the response builders give
 * for small inputs, with no server or real file involved. Header values are checked by index, and
 * the two CORS headers come first, so the builders' own headers start at index 2. Adding or moving
 * a header therefore shifts the indices used below.
 */
#include "video_server/response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veyo::video_server {
namespace {

TEST(BuildErrorResponse, StatusFromWordsAndEmptyBody) {
    // The near misses fix the matching rules. "Bad Reques" and "x Bad Request" give 500, so that
    // phrase must be complete and at the start, while "not found" counts even at the end of a
    // longer text. Lower-case "forbidden" gives 500, so case matters.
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
        // std::get throws if the body holds another alternative, so this checks the body's type as
        // well as its emptiness.
        EXPECT_EQ(std::get<std::string>(r.body), "");
    }
}

// Keeps order and duplicates, so comparing the result also catches a moved or repeated header.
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
    // A HEAD reply announces the full 5000 bytes although its own body is empty.
    EXPECT_EQ(head.headers[3].second, "5000");
    EXPECT_EQ(body_length(head.body), 0u);

    // The end argument is exclusive but Content-Range is inclusive: 10 and 21 become "10-20",
    // which is 11 bytes.
    auto part = build_partial_response("audio/mpeg", 10, 21, 1000, std::string(11, 'x'));
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(names(part), with({"content-type", "content-range", "content-length", "accept-ranges",
                                 "cache-control"}));
    EXPECT_EQ(part.headers[3].second, "bytes 10-20/1000");
    EXPECT_EQ(part.headers[4].second, "11");
    // With an empty range the end stays at 0 instead of wrapping below zero when one is
    // subtracted.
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
    // The null handle is enough because only the slice's length is read: offset 100 plus length 64
    // gives the exclusive end 164.
    FileBody slice{nullptr, 100, 64};
    auto r = build_partial_response("video/mp4", 100, 164, 1 << 30, slice);
    EXPECT_EQ(r.headers[4].second, "64");
    EXPECT_EQ(body_length(r.body), 64u);
}

}  // namespace
}  // namespace veyo::video_server
