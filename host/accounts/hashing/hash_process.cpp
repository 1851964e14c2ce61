#include "host/accounts/hashing/hash_process.h"

#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/accounts/accounts.h"
#include "host/accounts/child_process.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/hash_spawner.h"

namespace {

// The process is taken for stuck when a request has waited this long since
// it was sent and since the process last answered anything: far above any
// hash the configured costs make on a loaded machine, and short enough
// that the login waiting for it is still answered in good time. A process
// that keeps answering is busy, not stuck (with many more workers than
// processors a request may well wait longer behind the others), up to
// longest_wait for one request. A stuck process is killed and replaced;
// the host hashes on its own threads until the new one runs.
constexpr auto answer_wait = std::chrono::seconds(4);
constexpr auto longest_wait = std::chrono::seconds(60);

// The longest the spawner may take to make a new process.
constexpr int spawn_wait_ms = 5000;

std::atomic<bool> host_stopping{false};

// Whether the host is on its way out: told so, or a stop signal waits for
// its main loop to read it. A service manager signals the host and then
// the rest of its processes, so the hashing process may end before the
// host has even seen its own signal.
bool host_is_stopping() {
  if (host_stopping.load()) return true;
  sigset_t pending;
  return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
}

// Every message on the channel starts with the slot it belongs to and the
// number of that slot's request, so that an answer that comes too late is
// known as such.
constexpr size_t tag_bytes = 6;
constexpr size_t message_max = tag_bytes + hash_message_max;

struct slot {
  std::condition_variable answered;
  uint32_t request = 0;  // the number of its latest request
  bool waiting = false;  // for the answer to request
  bool has_answer = false;
  bool matched = false;
  std::string answer;
};

// The slots for requests in flight, and the one channel to the hashing
// process that all of them share. There are twice as many slots as
// workers: the requests beyond the process's threads wait in the channel,
// so that a thread that has answered one finds the next at once instead of
// waiting for the host to send it. Made once and never destroyed: the
// thread that reads the answers outlives everything at exit.
struct slot_table {
  std::mutex lock;
  std::condition_variable freed;
  std::unique_ptr<slot[]> slots;
  unsigned count = 0;         // requests in flight at most: twice the workers
  unsigned workers = 0;       // hashes at once: the process's threads
  unsigned hashing_here = 0;  // hashes running on the host's own threads
  std::condition_variable here_freed;
  std::vector<unsigned> free_slots;
  bool made = false;
  int channel = -1;    // -1: the host hashes on its own threads
  std::atomic<int> pid{-1};
  // Changes whenever channel does, so that a request knows whether the
  // process it was sent to is still the one asked (a channel's number may
  // name a later process's channel once it is closed).
  uint64_t generation = 0;
  unsigned sending = 0;  // requests being sent without the lock
  std::chrono::steady_clock::time_point last_answer{};  // when a process last answered anything
  std::condition_variable sends_done;
  bool given_up = false;  // the host killed the process for not answering
};

slot_table &table() {
  static slot_table *made = new slot_table;
  return *made;
}

// Under the lock: the slots exist.
void make_slots(slot_table &t) {
  if (t.made) return;
  t.workers = hash_pool_workers();
  t.count = 2 * t.workers;
  t.slots.reset(new slot[t.count]);
  for (unsigned i = t.count; i-- > 0;) t.free_slots.push_back(i);
  t.made = true;
}

unsigned take_slot() {
  slot_table &t = table();
  std::unique_lock<std::mutex> guard(t.lock);
  make_slots(t);
  t.freed.wait(guard, [&] { return !t.free_slots.empty(); });
  const unsigned index = t.free_slots.back();
  t.free_slots.pop_back();
  return index;
}

void give_back(unsigned index) {
  slot_table &t = table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.free_slots.push_back(index);
  }
  t.freed.notify_one();
}

// Hashes request on the calling thread, no more of them at once than there
// are workers.
bool run_here(const hash_request &request, std::string *answer) {
  slot_table &t = table();
  {
    std::unique_lock<std::mutex> guard(t.lock);
    t.here_freed.wait(guard, [&] { return t.hashing_here < t.workers; });
    ++t.hashing_here;
  }
  const bool matched = hash_request_run_here(request, answer);
  {
    std::lock_guard<std::mutex> guard(t.lock);
    --t.hashing_here;
  }
  t.here_freed.notify_one();
  return matched;
}

void put_tag(unsigned char *at, unsigned index, uint32_t request) {
  at[0] = static_cast<unsigned char>(index >> 8);
  at[1] = static_cast<unsigned char>(index);
  for (int i = 0; i < 4; ++i) at[2 + i] = static_cast<unsigned char>(request >> (24 - 8 * i));
}

void get_tag(const unsigned char *at, unsigned *index, uint32_t *request) {
  *index = static_cast<unsigned>(at[0]) << 8 | at[1];
  *request = 0;
  for (int i = 0; i < 4; ++i) *request = *request << 8 | at[2 + i];
}

// Hands each answer on channel to the slot that waits for it, until the
// process ends (its end of the channel closes).
void hand_out_answers(slot_table &t, int channel) {
  unsigned char message[message_max];
  for (;;) {
    const ssize_t got = ::recv(channel, message, sizeof message, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (static_cast<size_t>(got) < tag_bytes + 1) continue;
    unsigned index;
    uint32_t request;
    get_tag(message, &index, &request);
    std::lock_guard<std::mutex> guard(t.lock);
    t.last_answer = std::chrono::steady_clock::now();
    if (index >= t.count) continue;
    slot &s = t.slots[index];
    if (!s.waiting || s.request != request) continue;  // given up on: hashed in the host
    s.waiting = false;
    s.has_answer = true;
    s.matched = message[tag_bytes] == 1;
    s.answer.assign(reinterpret_cast<const char *>(message + tag_bytes + 1), static_cast<size_t>(got) - tag_bytes - 1);
    s.answered.notify_one();
    explicit_bzero(message, sizeof message);
  }
  explicit_bzero(message, sizeof message);
}

// How long to wait before replacing a process: at once, unless the
// processes keep ending within a minute; then from 1 s doubling to 60 s,
// so that a process that fails at every start costs little.
std::chrono::seconds replacement_delay(int quick_ends) {
  if (quick_ends == 0) return std::chrono::seconds(0);
  return std::chrono::seconds(std::min(60, 1 << std::min(quick_ends - 1, 6)));
}

// The host's reader of answers, one thread for the life of the host. When
// a process ends, every waiting slot is woken to hash on its own, the
// process is reaped, a new one is asked of the spawner and read from in its
// turn, and the host says in one line what happened.
void read_answers(int channel) {
  slot_table &t = table();
  int quick_ends = 0;
  bool replaced = false;
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    hand_out_answers(t, channel);
    int pid = -1;
    bool given_up = false;
    {
      std::lock_guard<std::mutex> guard(t.lock);
      if (t.channel == channel) {
        t.channel = -1;
        ++t.generation;
      }
      for (unsigned i = 0; i < t.count; ++i) t.slots[i].answered.notify_one();
      // Taken under the lock, so that give_up never signals a reaped process.
      pid = t.pid.exchange(-1);
      given_up = t.given_up;
    }
    ::waitpid(pid, nullptr, 0);
    // Shut first, which ends every send on it at once; closed once no sender
    // holds the number, which must not come to name another file under it.
    ::shutdown(channel, SHUT_RDWR);
    {
      std::unique_lock<std::mutex> guard(t.lock);
      t.sends_done.wait(guard, [&] { return t.sending == 0; });
    }
    ::close(channel);
    // An end that is part of the host's own stop is no news, and nothing
    // is replaced: what still needs a hash gets it in the host.
    if (host_is_stopping()) return;
    const bool quick = replaced && std::chrono::steady_clock::now() - started < std::chrono::minutes(1);
    quick_ends = quick ? quick_ends + 1 : 0;
    std::this_thread::sleep_for(replacement_delay(quick_ends));
    pid_t next = -1;
    replaced = hash_spawner_spawn(&channel, &next, spawn_wait_ms);
    const char *what = given_up ? "did not answer in time and was killed" : "has ended";
    if (!replaced) {
      accounts_report("the hashing process %s; hashing in the host from now on", what);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(t.lock);
      t.channel = channel;
      ++t.generation;
      t.pid.store(next);
      t.given_up = false;
    }
    accounts_report("the hashing process %s; hashing in a new one", what);
  }
}

// Under the lock: the process did not answer in time. Every request from
// now on, and every one still waiting, is hashed in the host; the process
// is killed (a stopped one too), and the reader of answers reaps it when
// its end of the channel closes, replaces it and says so.
void give_up(slot_table &t, uint64_t generation) {
  if (t.generation != generation || t.channel < 0) return;  // already given up on, ended or replaced
  t.channel = -1;
  ++t.generation;
  t.given_up = true;
  for (unsigned i = 0; i < t.count; ++i) t.slots[i].answered.notify_one();
  const int pid = t.pid.load();
  if (pid > 0) ::kill(pid, SIGKILL);
}

// Sends request for slot index and waits for its answer. False when there
// is no answer to be had (no process, a request too long for a message, a
// process that ended or did not answer in time).
bool ask(unsigned index, const hash_request &request, bool *matched, std::string *answer) {
  slot_table &t = table();
  unsigned char message[message_max];
  const size_t length = hash_request_encode(request, message + tag_bytes);
  std::unique_lock<std::mutex> guard(t.lock);
  slot &s = t.slots[index];
  bool sent = false;
  const int channel = t.channel;
  const uint64_t generation = t.generation;
  if (length && channel >= 0) {
    put_tag(message, index, ++s.request);
    s.waiting = true;
    s.has_answer = false;
    // Sent without the lock: with every slot's request in the channel a
    // send may wait for room, while the reader needs the lock to hand out
    // the answers that make it. An answer that comes before this thread
    // waits finds the slot waiting, and is kept for it.
    ++t.sending;
    guard.unlock();
    sent = ::send(channel, message, tag_bytes + length, MSG_NOSIGNAL) == static_cast<ssize_t>(tag_bytes + length);
    guard.lock();
    if (--t.sending == 0) t.sends_done.notify_all();
  }
  explicit_bzero(message, sizeof message);
  // Until the answer comes or the process it was sent to is gone; a
  // request sent to an earlier process never gives up on a later one.
  const auto sent_at = std::chrono::steady_clock::now();
  while (sent && !s.has_answer && t.generation == generation) {
    const auto until = std::min(std::max(t.last_answer, sent_at) + answer_wait, sent_at + longest_wait);
    if (std::chrono::steady_clock::now() >= until) {
      give_up(t, generation);
      break;
    }
    s.answered.wait_until(guard, until);
  }
  s.waiting = false;
  if (!s.has_answer) return false;
  *matched = s.matched;
  if (answer) answer->swap(s.answer);
  explicit_bzero(s.answer.data(), s.answer.size());
  s.answer.clear();
  s.has_answer = false;
  return true;
}

// The hashing process: each of its threads takes the next request from the
// shared channel and answers it, until the host's end closes.
void serve_requests(int channel) {
  unsigned char message[message_max];
  unsigned char reply[message_max];
  for (;;) {
    const ssize_t got = ::recv(channel, message, sizeof message, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (static_cast<size_t>(got) < tag_bytes) continue;
    hash_request request;
    std::string answer;
    size_t length = tag_bytes + 1;
    std::memcpy(reply, message, tag_bytes);
    reply[tag_bytes] = 0;
    if (hash_request_decode(message + tag_bytes, static_cast<size_t>(got) - tag_bytes, &request) &&
        hash_request_run_here(request, &answer) && answer.size() <= hash_message_max) {
      reply[tag_bytes] = 1;
      std::memcpy(reply + length, answer.data(), answer.size());
      length += answer.size();
    }
    explicit_bzero(message, sizeof message);
    explicit_bzero(answer.data(), answer.size());
    const bool sent = ::send(channel, reply, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    explicit_bzero(reply, sizeof reply);
    if (!sent) break;
  }
}

[[noreturn]] void run_hashing_process(pid_t host, int channel, unsigned threads, void (*forget)()) {
  // Nothing of the host's but the channel and the standard three.
  channel = child_confine(host, "halvern-hash", forget, channel);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(serve_requests, channel);
  for (std::thread &w : workers) w.join();
  _exit(0);
}

// What each process the spawner makes runs (the spawner has run forget).
[[noreturn]] void run_spawned(pid_t host, int channel) {
  run_hashing_process(host, channel, table().workers, nullptr);
}

}  // namespace

bool hash_process_run(const hash_request &request, std::string *answer) {
  const unsigned index = take_slot();
  bool matched = false;
  if (!ask(index, request, &matched, answer)) matched = run_here(request, answer);
  give_back(index);
  return matched;
}

bool hash_process_start(void (*forget)()) {
  slot_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.made) return false;
  make_slots(t);
  struct start {
    unsigned workers;
    void (*forget)();
  } what{t.workers, forget};
  pid_t pid = 0;
  const int channel = child_fork(
      [](pid_t host, int child_channel, void *arg) {
        const start &w = *static_cast<const start *>(arg);
        run_hashing_process(host, child_channel, w.workers, w.forget);
      },
      &what, &pid);
  if (channel < 0) return false;
  t.channel = channel;
  t.pid.store(pid);
  // Still with one thread: the spawner of the processes that replace this
  // one. Without it, hashing moves into the host when this process ends.
  hash_spawner_start(forget, run_spawned);
  std::thread(read_answers, channel).detach();
  return true;
}

int hash_process_pid() { return table().pid.load(); }

void hash_process_stopping() { host_stopping.store(true); }
