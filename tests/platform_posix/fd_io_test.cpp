#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace {

struct pipe_pair {
  int ends[2] = {-1, -1};
  pipe_pair() { EXPECT_EQ(pipe(ends), 0); }
  ~pipe_pair() {
    for (int fd : ends)
      if (fd >= 0) close(fd);
  }
  int reader() const { return ends[0]; }
  int writer() const { return ends[1]; }
  void close_writer() {
    close(ends[1]);
    ends[1] = -1;
  }
};

void on_signal(int) {}

// A write far larger than the pipe holds goes out whole, although signals
// without SA_RESTART keep interrupting it, and the reader gets it byte for
// byte; a read to the end stops at the end.
TEST(FdIo, AWholeBufferSurvivesShortWritesAndSignals) {
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: the write sees EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  pipe_pair pipe;
  std::string text(1 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  std::atomic<bool> done{false};
  int result = -1;
  std::thread writer([&] {
    result = fd_write_all(pipe.writer(), text.data(), text.size());
    done = true;
  });
  std::string received(text.size() + 10, '\0');
  size_t got = 0;
  // Signal the writer while it blocks on the full pipe, then read slowly.
  for (int i = 0; i < 20 && !done; ++i) {
    usleep(2000);
    pthread_kill(writer.native_handle(), SIGUSR1);
    char some[4096];
    const ssize_t n = read(pipe.reader(), some, sizeof some);
    ASSERT_GT(n, 0);
    received.replace(got, static_cast<size_t>(n), some, static_cast<size_t>(n));
    got += static_cast<size_t>(n);
  }
  std::thread closer([&] {
    while (!done) usleep(1000);
    pipe.close_writer();
  });
  size_t rest = 0;
  EXPECT_EQ(fd_read_full(pipe.reader(), received.data() + got, received.size() - got, &rest), 0);
  writer.join();
  closer.join();
  EXPECT_EQ(result, 0);
  received.resize(got + rest);  // the end of the pipe ended the read short
  EXPECT_EQ(received, text);
  sigaction(SIGUSR1, &previous, nullptr);
}

// A descriptor that cannot take more answers its errno at once: never a
// wait, never a loop.
TEST(FdIo, FailuresAreAnsweredWithTheirErrno) {
  pipe_pair full;
  ASSERT_EQ(fcntl(full.writer(), F_SETFL, O_NONBLOCK), 0);
  const std::string block(1 << 20, 'x');
  EXPECT_EQ(fd_write_all(full.writer(), block.data(), block.size()), EAGAIN);

  pipe_pair gone;
  close(gone.ends[0]);
  gone.ends[0] = -1;
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(fd_write_all(gone.writer(), "x", 1), EPIPE);
  EXPECT_EQ(fd_pwrite_all(gone.writer(), "x", 1, 0), ESPIPE);

  char byte;
  size_t got = 7;
  EXPECT_EQ(fd_read_full(-1, &byte, 1, &got), EBADF);
  EXPECT_EQ(got, 0u);
}

// A socket whose peer has gone answers EPIPE through send, and the process
// lives: no SIGPIPE, whatever its disposition.
TEST(FdIo, ASendToAPeerThatHasGoneAnswersEpipeWithoutASignal) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  const auto previous = signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(fd_send_all(pair[0], "answer\n", 7), EPIPE);
  signal(SIGPIPE, previous);
  close(pair[0]);
}

// pwrite places the bytes at the offset and leaves the position alone.
TEST(FdIo, PositionedWritesLeaveThePositionAlone) {
  char name[] = "/tmp/fd-io-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  ASSERT_EQ(fd_write_all(fd, "0123456789", 10), 0);
  ASSERT_EQ(fd_pwrite_all(fd, "ab", 2, 3), 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  char back[11] = {};
  size_t got = 0;
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(fd_read_full(fd, back, 10, &got), 0);
  EXPECT_EQ(std::string(back, got), "012ab56789");
  close(fd);
}

}  // namespace
