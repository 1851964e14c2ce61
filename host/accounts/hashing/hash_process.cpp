#include "host/accounts/hashing/hash_process.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/hash_pool.h"

namespace {

// The longest a request may take in the hashing process before the host
// gives up on that channel and hashes the request itself: far above any
// hash the configured costs make, even on a loaded machine.
constexpr int answer_wait_ms = 60000;

// A slot is a permit to hash; channel is its socket to the hashing
// process, or -1 to hash on the calling thread.
struct slot_table {
  std::mutex lock;
  std::condition_variable freed;
  std::vector<int> free_channels;  // -1 entries: slots without a channel
  bool made = false;
  bool ended = false;  // the process has ended: channels still held are closed as they come back
  std::atomic<int> pid{-1};
};

slot_table &slots() {
  static slot_table table;
  return table;
}

// Under the lock: the slots exist (as many as there are workers).
void make_slots(slot_table &table) {
  if (table.made) return;
  table.free_channels.assign(hash_pool_workers(), -1);
  table.made = true;
}

int take_channel() {
  slot_table &table = slots();
  std::unique_lock<std::mutex> guard(table.lock);
  make_slots(table);
  table.freed.wait(guard, [&] { return !table.free_channels.empty(); });
  int channel = table.free_channels.back();
  table.free_channels.pop_back();
  if (table.ended && channel >= 0) {
    ::close(channel);
    channel = -1;
  }
  return channel;
}

void give_back(int channel) {
  slot_table &table = slots();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    table.free_channels.push_back(channel);
  }
  table.freed.notify_one();
}

// The process has ended (a channel was closed at its end): it is reaped,
// the host says so once, and every channel goes as it is next taken.
void process_ended() {
  slot_table &table = slots();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.ended) return;
    table.ended = true;
  }
  ::waitpid(table.pid.exchange(-1), nullptr, 0);
  accounts_report("the hashing process has ended; hashing in the host from now on");
}

constexpr int channel_failed = -1;  // no answer in time, or a malformed one
constexpr int channel_ended = -2;   // the process's end is closed: it has ended

int ended_or_failed(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN ? channel_ended : channel_failed;
}

// Sends the request on channel and waits for its answer: 0 or 1, the
// result, or one of the failures above (nothing is known of the request).
int ask(int channel, const unsigned char *message, size_t length, std::string *answer) {
  if (::send(channel, message, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return ended_or_failed(errno);
  pollfd ready{channel, POLLIN, 0};
  if (::poll(&ready, 1, answer_wait_ms) != 1) return channel_failed;
  unsigned char reply[hash_message_max];
  const ssize_t got = ::recv(channel, reply, sizeof reply, 0);
  if (got <= 0) return got == 0 ? channel_ended : ended_or_failed(errno);
  int result = channel_failed;
  if (reply[0] == 0 || reply[0] == 1) {
    result = reply[0];
    if (result && answer) answer->assign(reinterpret_cast<const char *>(reply + 1), static_cast<size_t>(got - 1));
  }
  explicit_bzero(reply, sizeof reply);
  return result;
}

// The hashing process: one thread per channel, each answering its
// requests in turn until the host closes the channel.
void serve_channel(int channel) {
  unsigned char message[hash_message_max];
  unsigned char reply[hash_message_max];
  for (;;) {
    const ssize_t got = ::recv(channel, message, sizeof message, 0);
    if (got <= 0) break;
    hash_request request;
    std::string answer;
    size_t length = 1;
    reply[0] = 0;
    if (hash_request_decode(message, static_cast<size_t>(got), &request) &&
        hash_request_run_here(request, &answer) && answer.size() < sizeof reply) {
      reply[0] = 1;
      std::memcpy(reply + 1, answer.data(), answer.size());
      length += answer.size();
    }
    explicit_bzero(message, sizeof message);
    explicit_bzero(answer.data(), answer.size());
    const bool sent = ::send(channel, reply, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    explicit_bzero(reply, sizeof reply);
    if (!sent) break;
  }
  ::close(channel);
}

// Closes every descriptor above the standard three but the channels (which
// are sorted).
void close_all_but(const std::vector<int> &keep) {
  unsigned from = 3;
  for (const int fd : keep) {
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0u, 0);
}

[[noreturn]] void run_hashing_process(pid_t host, std::vector<int> channels, void (*forget)()) {
  if (forget) forget();
  prctl(PR_SET_NAME, "halvern-hash");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) _exit(0);
  std::sort(channels.begin(), channels.end());
  close_all_but(channels);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  std::vector<std::thread> threads;
  for (const int channel : channels) threads.emplace_back(serve_channel, channel);
  for (std::thread &t : threads) t.join();
  _exit(0);
}

}  // namespace

bool hash_process_run(const hash_request &request, std::string *answer) {
  int channel = take_channel();
  int result = -1;
  if (channel >= 0) {
    unsigned char message[hash_message_max];
    const size_t length = hash_request_encode(request, message);
    if (length) result = ask(channel, message, length, answer);
    explicit_bzero(message, sizeof message);
    if (length && result < 0) {
      // A channel that failed is closed for good; its slot hashes here from
      // then on.
      ::close(channel);
      channel = -1;
      if (result == channel_ended) process_ended();
    }
  }
  // No channel, a request too long for one, or a channel that failed (its
  // request may have been lost half way): hashed here, in the same slot.
  const bool matched = result >= 0 ? result == 1 : hash_request_run_here(request, answer);
  give_back(channel);
  return matched;
}

bool hash_process_start(void (*forget)()) {
  slot_table &table = slots();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.made) return false;
  const unsigned count = hash_pool_workers();
  std::vector<int> host_ends, process_ends;
  for (unsigned i = 0; i < count; ++i) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) break;
    host_ends.push_back(ends[0]);
    process_ends.push_back(ends[1]);
  }
  const pid_t host = ::getpid();
  const pid_t pid = host_ends.size() == count ? ::fork() : -1;
  if (pid == 0) {
    for (const int fd : host_ends) ::close(fd);
    run_hashing_process(host, process_ends, forget);
  }
  for (const int fd : process_ends) ::close(fd);
  if (pid < 0) {
    for (const int fd : host_ends) ::close(fd);
    return false;
  }
  table.free_channels = host_ends;
  table.made = true;
  table.pid.store(pid);
  return true;
}

int hash_process_pid() { return slots().pid.load(); }
