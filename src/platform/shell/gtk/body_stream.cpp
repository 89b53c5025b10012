/*
 * Presents a SchemeBodyStream to GIO as a GInputStream. The object owns a heap copy of the source
 * and a count of bytes still due, which starts at the source's length. Reads take from the source
 * and lower the count until it reaches zero; closing deletes the source.
 */
#include "platform/shell/gtk/body_stream.h"

#include <algorithm>
#include <utility>

namespace {

struct VeyoBodyStream {
    GInputStream parent;
    veyo::shell::SchemeBodyStream* source;  // owned; gone once the stream is closed
    std::uint64_t remaining;
};

struct VeyoBodyStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(VeyoBodyStream, veyo_body_stream, G_TYPE_INPUT_STREAM)

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                        GError** error) {
    auto* self = reinterpret_cast<VeyoBodyStream*>(stream);
    if (self->remaining == 0 || count == 0) return 0;
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({count, self->remaining, static_cast<std::uint64_t>(G_MAXSSIZE)}));
    // Starts as an error, so a source without a read function fails instead of passing for an
    // empty body.
    veyo::Result<std::size_t> got = veyo::Err("the body ended early");
    // An exception must not unwind through GIO's C frames, so it becomes a failed read.
    try {
        if (self->source->read)
            got = self->source->read(std::span<char>(static_cast<char*>(buffer), want));
    } catch (...) {
        got = veyo::Err("reading the body failed");
    }
    // Zero here means bytes are still due, and a count above want would make the unsigned
    // remaining wrap around.
    if (got && (*got == 0 || *got > want)) got = veyo::Err("the body ended early");
    if (!got) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", got.error().c_str());
        return -1;
    }
    self->remaining -= *got;
    return static_cast<gssize>(*got);
}

gboolean body_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = reinterpret_cast<VeyoBodyStream*>(stream);
    delete self->source;  // lets go of the open file at once
    self->source = nullptr;
    return TRUE;
}

void body_stream_finalize(GObject* object) {
    // After a close source is null, and deleting null does nothing.
    delete reinterpret_cast<VeyoBodyStream*>(object)->source;
    G_OBJECT_CLASS(veyo_body_stream_parent_class)->finalize(object);
}

void veyo_body_stream_class_init(VeyoBodyStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = body_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = body_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = body_stream_close;
}

void veyo_body_stream_init(VeyoBodyStream* self) {
    self->source = nullptr;
    self->remaining = 0;
}

}  // namespace

namespace veyo::shell {

GInputStream* body_stream_new(SchemeBodyStream source) {
    auto* self = static_cast<VeyoBodyStream*>(g_object_new(veyo_body_stream_get_type(), nullptr));
    // Must come before the next line, which moves from source.
    self->remaining = source.length;
    self->source = new SchemeBodyStream(std::move(source));
    return G_INPUT_STREAM(self);
}

}  // namespace veyo::shell
