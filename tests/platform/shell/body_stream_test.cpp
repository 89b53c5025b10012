#include "platform/shell/gtk/body_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace veyo::shell {
namespace {

// A source that hands out `text` a few bytes at a time, stopping early after `cut`
// bytes, and records the thread it ran on.
SchemeBodyStream source(std::shared_ptr<std::string> text, std::size_t length, std::size_t cut,
                        std::thread::id* ran_on = nullptr) {
    return SchemeBodyStream{
        length,
        [text, cut, ran_on,
         at = std::size_t{0}](std::span<char> out) mutable -> Result<std::size_t> {
            if (ran_on) *ran_on = std::this_thread::get_id();
            const std::size_t n = std::min({out.size(), std::size_t{3}, cut - at});
            text->copy(out.data(), n, at);
            at += n;
            return n;
        }};
}

TEST(BodyStream, ReadsExactlyTheBodyInPieces) {
    auto text = std::make_shared<std::string>("hello, world");
    GInputStream* s = body_stream_new(source(text, text->size(), text->size()));
    char buf[64] = {};
    gsize got = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_input_stream_read_all(s, buf, sizeof buf, &got, nullptr, &error));
    EXPECT_EQ(std::string(buf, got), "hello, world");
    // Closing lets go of the source (and with it an open file) before the stream goes.
    EXPECT_EQ(text.use_count(), 2);
    ASSERT_TRUE(g_input_stream_close(s, nullptr, nullptr));
    EXPECT_EQ(text.use_count(), 1);
    g_object_unref(s);
}

TEST(BodyStream, AnEarlyEndOrAFailureIsAnErrorNotAnEndOfStream) {
    auto text = std::make_shared<std::string>("0123456789");
    GInputStream* short_body = body_stream_new(source(text, 10, 4));
    char buf[16];
    gsize got = 0;
    GError* error = nullptr;
    EXPECT_FALSE(g_input_stream_read_all(short_body, buf, sizeof buf, &got, nullptr, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED));
    EXPECT_EQ(got, 4u);
    g_clear_error(&error);
    g_object_unref(short_body);

    GInputStream* failing = body_stream_new(SchemeBodyStream{
        5, [](std::span<char>) -> Result<std::size_t> { return Err("Input/output error"); }});
    EXPECT_EQ(g_input_stream_read(failing, buf, sizeof buf, nullptr, &error), -1);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "Input/output error");
    g_clear_error(&error);
    g_object_unref(failing);
}

// Reads a stream to its end the way WebKit does: asynchronously, piece after piece.
struct AsyncReader {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::string got;
    bool failed = false;
    char buf[5];

    void next(GInputStream* s) {
        g_input_stream_read_async(s, buf, sizeof buf, G_PRIORITY_DEFAULT, nullptr, on_read, this);
    }
    static void on_read(GObject* src, GAsyncResult* res, gpointer data) {
        auto* self = static_cast<AsyncReader*>(data);
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &error);
        g_clear_error(&error);
        if (n <= 0) {
            self->failed = n < 0;
            return g_main_loop_quit(self->loop);
        }
        self->got.append(self->buf, static_cast<std::size_t>(n));
        self->next(G_INPUT_STREAM(src));
    }
};

TEST(BodyStream, AsynchronousReadsRunOffTheMainLoopThread) {
    auto text = std::make_shared<std::string>("abcdefgh");
    std::thread::id ran_on;
    GInputStream* s = body_stream_new(source(text, text->size(), text->size(), &ran_on));
    AsyncReader reader;
    reader.next(s);
    g_main_loop_run(reader.loop);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(reader.got, "abcdefgh");
    EXPECT_NE(ran_on, std::this_thread::get_id());
    g_main_loop_unref(reader.loop);
    g_object_unref(s);
}

}  // namespace
}  // namespace veyo::shell
