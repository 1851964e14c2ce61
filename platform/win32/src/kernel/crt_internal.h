// Pieces shared by the C run-time's streams and low-level handles.
#pragma once

#include <string>

namespace hwin32 {

// A stream mode text ("r", "w+t", "ab", ...) read the Windows way.
struct stream_mode {
  int open_flags = 0;      // host open(2) flags
  bool text = true;        // neither 'b' nor 't' means text, as _fmode does
  const char *stdio = "";  // the matching mode for fdopen/fopencookie
};
// false (errno EINVAL) for a mode Windows refuses.
bool parse_stream_mode(const char *mode, stream_mode &out);

// Wraps an open descriptor in a stream of the given mode; the stream owns
// the descriptor. Null on failure (the descriptor then stays open).
FILE *stream_over(int fd, const stream_mode &mode);

}  // namespace hwin32
