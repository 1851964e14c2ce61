#include "host/accounts/pam/pam_backend.h"

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "host/accounts/account_reason.h"
#include "host/accounts/account_request.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/pam/pam_messages.h"

namespace {

std::atomic<pam_backend_report_fn> report_sink{nullptr};

bool put_text(const char *text, char *field, size_t size, uint16_t *length) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n >= size) return false;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
  *length = static_cast<uint16_t>(n);
  return true;
}

// What PAM said, as the helper put it in the reply, to the report sink.
void report_note(const char *name, pam_reply &reply) {
  const pam_backend_report_fn sink = report_sink.load();
  if (!sink || reply.note_length == 0) return;
  const size_t length = reply.note_length < pam_note_max ? reply.note_length : pam_note_max - 1u;
  reply.note[length] = '\0';
  sink(name, reply.note);
}

class pam_backend : public account_backend {
 public:
  pam_backend(int monitor, int timeout_ms, unsigned max_helpers)
      : monitor_(monitor), timeout_(timeout_ms), max_helpers_(max_helpers) {}
  ~pam_backend() override {
    for (int fd : idle_) close(fd);
    close(monitor_);
  }

  // Every name is "found": the check decides (see pam_backend.h).
  int lookup(const char *, std::string *stored) override {
    stored->clear();
    return 1;
  }

  int check(const char *name, const std::string &, const char *password) override {
    const int r = ask(pam_op_check, name, password, nullptr);
    return r == pam_result_ok ? 1 : r == pam_result_failed ? -1 : 0;
  }

  // PAM checks the current password and sets the new one in two steps;
  // changes of one account queue here, so that of two sessions changing
  // it from the same password only the first wins in this host.
  int change(const char *name, const std::string &, const char *current, const char *new_password) override {
    std::lock_guard<std::mutex> one_at_a_time(change_locks_[std::hash<std::string_view>()(name) % change_lock_count]);
    return ask(pam_op_change, name, current ? current : "", new_password) == pam_result_ok ? 1 : 0;
  }

  int set(const char *name, const char *password) override {
    return ask(pam_op_set, name, password, nullptr) == pam_result_ok ? 1 : 0;
  }

 protected:
  // A ping through a helper until the back end knows whether its helpers
  // answer (the start check's); from then on the requests' own outcomes
  // keep that, and the watch asks nothing: a ping of its own would take
  // the idle helper a session is about to use, and so change which of
  // them finds a dead helper.
  int probe() override {
    if (reachability() >= 0) return reachability_unchanged;  // requests keep it from the first ping on
    return ask(pam_op_ping, "", nullptr, nullptr) == pam_result_ok ? 1 : 0;
  }

 private:
  // One request on an idle helper (or a new one). pam_result_failed when no
  // helper answered in time; that helper is then closed and forgotten.
  int ask(pam_operation operation, const char *name, const char *text1, const char *text2) {
    pam_request request{};
    request.operation = operation;
    // The session's address, which the pool carried to this worker; the
    // helper names it to PAM as PAM_RHOST.
    request.client_address = account_request_current().client_address;
    const bool fits = put_text(name, request.name, sizeof request.name, &request.lengths[0]) &&
                      put_text(text1, request.text1, sizeof request.text1, &request.lengths[1]) &&
                      put_text(text2, request.text2, sizeof request.text2, &request.lengths[2]);
    int result = pam_result_refused;
    if (fits) {
      const int helper = take();
      result = pam_result_failed;
      if (helper >= 0) {
        pam_reply reply{};
        pollfd pfd{helper, POLLIN, 0};
        const bool answered = send(helper, &request, sizeof request, MSG_NOSIGNAL) == sizeof request &&
                              poll(&pfd, 1, timeout_) == 1 &&
                              recv(helper, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply);
        if (answered) {
          result = reply.result;
          report_note(name, reply);
        }
        give_back(helper, answered);
        reachability_note(answered ? 1 : 0);
        if (!answered) account_reason_set(account_refusal::fault, "no PAM helper answered within %d ms", timeout_);
        if (answered && result != pam_result_ok) note_reason(result, reply);
      } else {
        account_reason_set(account_refusal::fault, "no PAM helper could be had within %d ms", timeout_);
      }
    }
    explicit_bzero(&request, sizeof request);
    return result;
  }

  // A helper's refusal, or its failure, as the reason, with what PAM said.
  static void note_reason(int result, const pam_reply &reply) {
    const std::string said(reply.note, std::min<size_t>(reply.note_length, pam_note_max - 1u));
    const char *colon = said.empty() ? "" : ": ";
    if (result == pam_result_refused)
      account_reason_set(account_refusal::wrong_password, "refused by PAM%s%s", colon, said.c_str());
    else
      account_reason_set(account_refusal::fault, "PAM failed%s%s", colon, said.c_str());
  }

  // An idle helper, or a new one while fewer than max_helpers_ are alive;
  // at the bound, waits up to the time-out for one to be given back.
  int take() {
    std::unique_lock<std::mutex> guard(lock_);
    const bool free = returned_.wait_for(guard, std::chrono::milliseconds(timeout_),
                                         [&] { return !idle_.empty() || live_ < max_helpers_; });
    if (!free) return -1;
    if (!idle_.empty()) {
      const int fd = idle_.back();
      idle_.pop_back();
      return fd;
    }
    ++live_;
    guard.unlock();
    int pid = 0;
    int fd = -1;
    {
      std::lock_guard<std::mutex> one_spawn(spawn_lock_);  // one request and its answer at a time
      fd = pam_monitor_spawn(monitor_, timeout_, &pid);
    }
    if (fd < 0) {
      dropped();
      reachability_note(0);  // the monitor gave no helper
    }
    return fd;
  }

  void give_back(int helper, bool usable) {
    if (!usable) {
      close(helper);
      dropped();
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    idle_.push_back(helper);
    returned_.notify_one();
  }

  void dropped() {
    std::lock_guard<std::mutex> guard(lock_);
    --live_;
    returned_.notify_one();
  }

  static constexpr size_t change_lock_count = 64;
  std::mutex change_locks_[change_lock_count];
  const int monitor_;
  const int timeout_;
  const unsigned max_helpers_;
  std::mutex spawn_lock_;
  std::mutex lock_;
  std::condition_variable returned_;
  unsigned live_ = 0;  // helpers held, idle or in use
  std::vector<int> idle_;
};

}  // namespace

unsigned pam_helper_bound(unsigned workers) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return 2 * std::max(1u, std::min(workers, processors));
}

std::unique_ptr<account_backend> pam_backend_open(const pam_monitor_settings &settings, int timeout_ms,
                                                  std::string *error) {
  pam_monitor_settings fixed = settings;
  fixed.max_helpers = pam_helper_bound(hash_pool_workers());
  // ACCOUNTS_TIMEOUT_MS comes from a file the service user may write: it
  // may shorten how long a root PAM child runs, not lengthen it past a
  // bound of root's own.
  fixed.request_limit_ms = std::min(timeout_ms, pam_request_limit_max_ms);
  const int monitor = pam_monitor_start(fixed);
  if (monitor < 0) {
    *error = std::string("cannot start the PAM monitor: ") + std::strerror(errno);
    return nullptr;
  }
  // A helper answers a refusal only after its fixed delay, and gives up on
  // PAM after the request limit: the host waits for both and a little more,
  // so that it never drops a helper that is about to answer.
  constexpr int answer_margin_ms = 1000;
  return std::make_unique<pam_backend>(monitor, timeout_ms + fixed.fail_delay_ms + answer_margin_ms,
                                       fixed.max_helpers);
}

void pam_backend_set_report(pam_backend_report_fn sink) { report_sink.store(sink); }
