/*
 * Lets OpenSSL read and write a caller's socket without blocking, and gives the callers a bounded
 * wait for when it is not ready. A transfer that would block sets the BIO's retry flag, which
 * SSL_get_error turns into a want-read or want-write; the caller then waits with socket_wait for
 * what remaining_ms leaves and tries again. Other errors stay in the BIO's state for
 * socket_bio_last_error. The BIO method table is shared by all these BIOs and guarded by
 * method_lock.
 */
#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <new>

namespace cl32 {

namespace {

struct socket_state {
  int fd;
  int last_error;
};

std::mutex method_lock;
BIO_METHOD *method = nullptr;

socket_state *state_of(BIO *bio) { return static_cast<socket_state *>(BIO_get_data(bio)); }

// Must run straight after the transfer, while errno is still its own. Old retry flags are cleared
// first, or a real failure would look like a retry.
int transfer_result(BIO *bio, ssize_t result, bool reading) {
  socket_state *state = state_of(bio);
  BIO_clear_retry_flags(bio);
  if (result >= 0) {
    // Zero bytes read is the peer's end of stream, so an errno kept from an earlier retry must not
    // be reported for it.
    if (result == 0 && reading) state->last_error = 0;
    return static_cast<int>(result);
  }
  state->last_error = errno;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    if (reading)
      BIO_set_retry_read(bio);
    else
      BIO_set_retry_write(bio);
  }
  return -1;
}

int bio_read(BIO *bio, char *buffer, int size) {
  if (size <= 0) return 0;
  ssize_t got = ::recv(state_of(bio)->fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  return transfer_result(bio, got, true);
}

int bio_write(BIO *bio, const char *data, int size) {
  if (size <= 0) return 0;
  ssize_t sent = ::send(state_of(bio)->fd, data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
  return transfer_result(bio, sent, false);
}

long bio_ctrl(BIO *, int command, long, void *) {
  switch (command) {
    // Nothing is buffered here, so a flush has succeeded at once; returning 0 would make the TLS
    // handshake fail.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    default:
      return 0;
  }
}

int bio_create(BIO *bio) {
  // OpenSSL refuses transfers on a BIO not marked initialised; the state is attached later, by
  // socket_bio_new.
  BIO_set_init(bio, 1);
  return 1;
}

// Frees the state but leaves the descriptor open. The state may still be null, when socket_bio_new
// gives up.
int bio_destroy(BIO *bio) {
  delete state_of(bio);
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD *socket_method() {
  std::lock_guard<std::mutex> guard(method_lock);
  // A failed creation leaves method null, so the next call tries again.
  if (!method) {
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "session socket");
    if (method) {
      BIO_meth_set_write(method, bio_write);
      BIO_meth_set_read(method, bio_read);
      BIO_meth_set_ctrl(method, bio_ctrl);
      BIO_meth_set_create(method, bio_create);
      BIO_meth_set_destroy(method, bio_destroy);
    }
  }
  return method;
}

}  // namespace

BIO *socket_bio_new(int fd) {
  BIO_METHOD *m = socket_method();
  if (!m) return nullptr;
  BIO *bio = BIO_new(m);
  if (!bio) return nullptr;
  socket_state *state = new (std::nothrow) socket_state{fd, 0};
  if (!state) {
    BIO_free(bio);
    return nullptr;
  }
  BIO_set_data(bio, state);
  return bio;
}

int socket_bio_last_error(BIO *bio) {
  socket_state *state = bio ? state_of(bio) : nullptr;
  return state ? state->last_error : 0;
}

// BIOs keep pointing at the method, so they must all be freed before this.
void socket_bio_cleanup() {
  std::lock_guard<std::mutex> guard(method_lock);
  BIO_meth_free(method);
  method = nullptr;
}

// Part milliseconds are cut off: 0.9 ms left counts as 0, a time-out.
int remaining_ms(session_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - session_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int socket_wait(int fd, bool for_write, int timeout_ms) {
  pollfd entry{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    // poll takes a negative time-out as endless, so it becomes 0, a single look.
    int ready = ::poll(&entry, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    // An error or hang-up also wakes the wait: the next transfer reports it.
    return ready > 0 ? 1 : 0;
  }
}

}  // namespace cl32
