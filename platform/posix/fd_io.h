// Whole transfers on a descriptor, shared by the host and the stand-ins.
//
// The rules every caller gets:
// - EINTR is retried: a signal never cuts a transfer short.
// - A write that returns 0 for a non-empty buffer is a failure (EIO): it
//   would otherwise be retried for ever, since nothing tells it apart from
//   a device that takes no more.
// - EAGAIN is a failure too, returned to the caller: these routines never
//   wait for a non-blocking descriptor, which is the caller's to poll.
// - On failure part of the data may have been written; the result says
//   why, never how much.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes all size bytes of data at the descriptor's position. Answers 0,
// or the errno of the failure.
int fd_write_all(int fd, const void *data, size_t size);
// The same at offset, leaving the descriptor's position alone.
int fd_pwrite_all(int fd, const void *data, size_t size, off_t offset);
// The same on a socket, with MSG_NOSIGNAL: a peer that has gone away
// answers EPIPE, never a SIGPIPE that would end the process.
int fd_send_all(int fd, const void *data, size_t size);
// Reads until size bytes are in or the end of the file; *got says how
// many (less than size only at the end). Answers 0, or the errno of the
// failure with *got the bytes read before it.
int fd_read_full(int fd, void *data, size_t size, size_t *got);
