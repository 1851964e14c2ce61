// Thin wrappers over the C run-time's file functions, the platform's sound
// playback and the tracked allocator. Each passes its arguments through
// unchanged and answers the wrapped function's result. Paths are Windows
// paths; mode texts and flags are the C run-time's (crt.h).
#pragma once

#include <cstdint>
#include <cstdio>

// fopen: a buffered stream, or null.
FILE *stream_open(const char *path, const char *mode);
// fdopen over an open low-level handle: a stream, or null.
FILE *stream_from_handle(int handle, const char *mode);
// fclose: 0, or -1 on failure; a null stream answers -1 and does nothing.
int stream_close(FILE *stream);
// open: a low-level handle, or -1.
int handle_open(const char *path, int flags, int permission);
// sopen: a low-level handle, or -1.
int handle_open_shared(const char *path, int flags, int sharing, int permission);
// close: 0, or -1 on failure; handle -1 answers -1 and does nothing.
int handle_close(int handle);
// Starts playing the sound file asynchronously: 1 when playback was asked
// for (whatever it then does), -1 when the name is empty or names nothing
// that exists (the sound function is then not called).
int play_sound_file(const char *name);
// A block of size zero bytes from the tracked allocator (ID 13804), or null.
void *zero_alloc(uint32_t size);
