#include "host/accounts/pam/pam_backend.h"

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <mutex>
#include <vector>

#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/pam/pam_helper.h"
#include "host/accounts/pam/pam_messages.h"

namespace {

bool put_text(const char *text, char *field, size_t size, uint16_t *length) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n >= size) return false;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
  *length = static_cast<uint16_t>(n);
  return true;
}

class pam_backend : public account_backend {
 public:
  pam_backend(int monitor, int timeout_ms) : monitor_(monitor), timeout_(timeout_ms) {}
  ~pam_backend() override {
    for (int fd : idle_) close(fd);
    close(monitor_);
  }

  int lookup(const char *name, std::string *stored) override {
    stored->clear();
    const int r = ask(pam_op_lookup, name, nullptr, nullptr);
    return r == pam_result_ok ? 1 : r == pam_result_unknown ? 0 : -1;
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

  int reachable() override { return ask(pam_op_ping, "", nullptr, nullptr) == pam_result_ok ? 1 : 0; }

 private:
  // One request on an idle helper (or a new one). pam_result_failed when no
  // helper answered in time; that helper is then closed and forgotten.
  int ask(pam_operation operation, const char *name, const char *text1, const char *text2) {
    pam_request request{};
    request.operation = operation;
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
        if (answered) result = reply.result;
        give_back(helper, answered);
      }
    }
    explicit_bzero(&request, sizeof request);
    return result;
  }

  int take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!idle_.empty()) {
      const int fd = idle_.back();
      idle_.pop_back();
      return fd;
    }
    int pid = 0;
    return pam_monitor_spawn(monitor_, timeout_, &pid);
  }

  void give_back(int helper, bool usable) {
    if (!usable) {
      close(helper);
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (idle_.size() < hash_pool_workers()) {
      idle_.push_back(helper);
    } else {
      close(helper);
    }
  }

  static constexpr size_t change_lock_count = 64;
  std::mutex change_locks_[change_lock_count];
  const int monitor_;
  const int timeout_;
  std::mutex lock_;
  std::vector<int> idle_;
};

}  // namespace

std::unique_ptr<account_backend> pam_backend_open(const std::string &service, int timeout_ms, std::string *error) {
  const int monitor = pam_monitor_start(service.c_str());
  if (monitor < 0) {
    *error = "cannot start the PAM helper";
    return nullptr;
  }
  return std::make_unique<pam_backend>(monitor, timeout_ms);
}
