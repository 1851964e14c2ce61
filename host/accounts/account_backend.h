// Where accounts are kept: the narrow interface every back end implements
// (look up, check, change, set), and the common base of the back ends that
// keep password hashes themselves.
//
// Reachability: a back end behind a server or a helper (a database, the PAM
// monitor) answers probe() by asking it, bounded in time; reachable() runs
// that probe and keeps its answer in an atomic (as do the back end's
// operations, through reachability_note, with what each learned), and
// reachability() reads the kept answer without asking anybody. The host's
// main loop (ctl status) only ever reads reachability(); a serving host
// keeps it current with reachability_watch_start, a thread of its own that
// probes every reachability_watch_period_ms. A new back end with something to ask
// overrides probe(), and notes each operation's outcome where it learns
// one; the files keep the default, which has nothing to ask.
//
// The account front (accounts.h) calls these on the hashing workers only,
// after it has checked the name with account_name_valid, so a back end sees
// only names of 1 to 255 bytes without ':' or control characters; it never
// builds SQL, a command or a path from them. Every routine is safe to call
// from all the workers at once.
#pragma once

#include <atomic>
#include <string>

class account_backend {
 public:
  virtual ~account_backend() = default;

  // Finds name. 1: the account exists, and *stored holds its stored hash
  // (empty for a back end that does not show it); 0: no such account;
  // -1: the back end could not be asked.
  virtual int lookup(const char *name, std::string *stored) = 0;

  // Checks password for the account found with stored. 1 right, 0 wrong or
  // refused (a locked or expired account), -1 the back end could not be
  // asked. Costs at least one hash, whatever the answer.
  virtual int check(const char *name, const std::string &stored, const char *password) = 0;

  // Changes the password of the account whose stored hash was `stored`
  // when it was looked up. current is the current password still to verify,
  // or null when the caller has proof that it is right for stored.
  // 1: changed, durably; 0: refused (wrong current password, no such
  // account, a failure to write); -1: the back end could not be asked
  // (the change may or may not have taken effect); 2: stale (the stored hash is no longer
  // `stored`: look up again and retry).
  virtual int change(const char *name, const std::string &stored, const char *current, const char *new_password) = 0;

  // Sets the password of name, creating the account when the back end can.
  // 1 done, 0 refused.
  virtual int set(const char *name, const char *password) = 0;

  // Whether the server or helper behind the back end answers now: 1 yes,
  // 0 no, -1 when there is none to ask (the files). Blocks for as long as
  // probe() may (the back end's time-out), so never on the host's main
  // loop; the answer is kept for reachability(). Safe from any thread.
  int reachable();

  // The answer of the last reachable(), without asking: 1, 0, or -1 when
  // there is none to ask or nobody has asked yet. One atomic load: it never
  // blocks, and is safe from any thread.
  int reachability() const { return reachability_.load(std::memory_order_relaxed); }

 protected:
  // The back end's own question to its server or helper, with the answers
  // of reachable(), bounded by the back end's time-out, or
  // reachability_unchanged when it learned nothing (a pool busy with
  // requests, which note their own outcomes): the kept answer then stays,
  // so that an operation's fresher note is never overwritten by an older
  // value. Default: -1, nothing to ask.
  static constexpr int reachability_unchanged = -2;
  virtual int probe() { return -1; }

  // Keeps what an operation has just learned of the server (1 it answered,
  // 0 it could not be asked), so that a status read after a failed
  // operation need not wait for the next probe. Safe from any thread.
  void reachability_note(int answered) { reachability_.store(answered, std::memory_order_relaxed); }

 private:
  std::atomic<int> reachability_{-1};
};

// How long the watch waits between two probes. A status read is at most
// this plus one probe's time-out old.
inline constexpr int reachability_watch_period_ms = 2000;

// Starts the watch of backend: a detached thread that calls reachable()
// every reachability_watch_period_ms for as long as the process lives (it
// ends at once when the back end has nothing to ask). backend must live
// until the process ends, as a serving host's does. Call once, after the
// host's last fork.
void reachability_watch_start(account_backend &backend);

// The base of back ends that store hashes: checks and new hashes go through
// password_hash.h, and a change is a compare-and-set of the stored text.
class hash_store_backend : public account_backend {
 public:
  int check(const char *name, const std::string &stored, const char *password) override;
  int change(const char *name, const std::string &stored, const char *current, const char *new_password) override;
  int set(const char *name, const char *password) override;

 protected:
  // Replaces name's stored hash by replacement when it still is *expected
  // (expected null: whatever it is, creating the account when missing).
  // 1 written durably, 0 refused or failed, -1 the back end could not be
  // asked, 2 stale.
  virtual int store(const char *name, const std::string *expected, const std::string &replacement) = 0;
};
