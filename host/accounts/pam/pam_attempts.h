// The root side's own guessing limit: how many PAM authentications (check
// and change requests) each account may have, shared by every helper of a
// monitor, so that a process holding the host's helper channels can guess
// no faster than the limit however many helpers it drives at once.
//
// Each account has a budget of pam_attempt_free attempts that refills by
// one every pam_attempt_interval_ms. An attempt takes one before PAM is
// asked; an authentication that succeeds gives its own back, so a user who
// logs in costs nothing while an attacker's failures stay counted. Once the
// budget is spent, the helper answers a refusal after its fixed failure
// delay without asking PAM, as it answers a wrong password.
//
// The constants leave honest traffic untouched: the module's login
// throttle makes every PASS for an account wait up to 15 s after its third
// refusal, so a user (or a network attacker) reaches this limit only with
// ten refusals in a short time and then still gets one attempt every 5 s,
// while a compromised host that skips the throttle is held to 12 guesses a
// minute per account instead of about 20 a second.
//
// The table lives in memory the monitor maps shared before it forks its
// helpers (never in a file), under a process-shared robust mutex, so that a
// helper killed while holding it cannot wedge the others. Accounts are
// found by a keyed hash of the name (HMAC-SHA256 under a key drawn when the
// table is made), so nobody can choose names that crowd one set of slots;
// the table is bounded, and a full set gives up the entry whose budget is
// back in full, else the one that failed longest ago.
#pragma once

#include <pthread.h>

#include <cstdint>

inline constexpr int pam_attempt_free = 10;
inline constexpr int pam_attempt_interval_ms = 5000;

inline constexpr int pam_attempt_sets = 1024;
inline constexpr int pam_attempt_ways = 8;

struct pam_attempt_entry {
  uint8_t tag[16];        // the keyed hash of the account name; all zero when unused
  int64_t full_at_ms;     // when the budget is back in full (monotonic clock)
  int64_t last_failure_ms;
};

struct pam_attempt_table {
  pthread_mutex_t lock;
  unsigned char key[32];
  int free_attempts;
  int interval_ms;
  pam_attempt_entry entries[pam_attempt_sets][pam_attempt_ways];
};

// Maps a new table shared with the processes forked afterwards, with a
// fresh key and the given budget. nullptr when it cannot be made.
pam_attempt_table *pam_attempts_create(int free_attempts, int interval_ms);

// Unmaps a table made by pam_attempts_create (nullptr is ignored).
void pam_attempts_release(pam_attempt_table *table);

// The table's lock held for the guard's lifetime; a holder that died is
// taken over (its entry may be half written, which costs at most that
// account's count). owned() is false only when the mutex is unusable.
class pam_attempts_guard {
 public:
  explicit pam_attempts_guard(pam_attempt_table *table);
  ~pam_attempts_guard();
  pam_attempts_guard(const pam_attempts_guard &) = delete;
  pam_attempts_guard &operator=(const pam_attempts_guard &) = delete;
  bool owned() const { return owned_; }

 private:
  pam_attempt_table *table_;
  bool owned_;
};

// Takes one attempt of name's budget at now_ms (monotonic milliseconds).
// True when PAM may be asked; false when the budget is spent (nothing is
// taken then) or the table cannot be used.
bool pam_attempts_take(pam_attempt_table *table, const char *name, int64_t now_ms);

// Gives back the attempt of a successful authentication of name.
void pam_attempts_give_back(pam_attempt_table *table, const char *name);

// Monotonic milliseconds, the clock of the table.
int64_t pam_attempts_now_ms();
