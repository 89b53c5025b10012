#pragma once

#include <gio/gio.h>

#include "platform/shell/shell.h"

namespace veyo::shell {

// A GInputStream over a body read in pieces. It is not pollable, so GIO runs each
// asynchronous read on a worker thread of its own and the main loop never waits on the
// disk. Reading stops after `length` bytes; an early end or an error of the source is a
// G_IO_ERROR_FAILED read, never a quiet end of stream.
GInputStream* body_stream_new(SchemeBodyStream source);

}  // namespace veyo::shell
