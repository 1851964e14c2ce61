// The hashing process: every request answers what hashing in the calling
// thread answers, for every scheme; requests that do not fit a message are
// hashed here; a hashing process that is killed, or stopped where it
// stands, loses or hangs no request and is replaced by a new one. The
// process starts once per test program: each case starts it when it is the
// first, and works on whichever process is current.
#include <crypt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/accounts.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/hash_process.h"
#include "host/accounts/hashing/hash_request.h"
#include "host/accounts/hashing/password_hash.h"
#include "support/process_cpu.h"

namespace {

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string forgotten_secret = "a secret the host holds";
void forget() { forgotten_secret.assign(forgotten_secret.size(), '\0'); }

// What the accounts reported, from whichever thread.
std::mutex report_lock;
std::vector<std::string> reports;
void keep_report(const char *text) {
  std::lock_guard<std::mutex> guard(report_lock);
  reports.emplace_back(text);
}
std::vector<std::string> reported() {
  std::lock_guard<std::mutex> guard(report_lock);
  return reports;
}

// Hashes of each scheme, made by the libraries here, and the requests that
// check them.
struct request_case {
  const char *what;
  std::string stored;  // as the back ends keep it
  const char *password;
  bool matches;
};

// Waits (bounded) for a process's name; the last name read.
std::string name_becomes(int pid, const std::string &want) {
  std::string name;
  for (int wait = 0; wait < 500 && (name = process_name(pid)) != want; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return name;
}

// Waits (bounded) until the accounts have reported more than count lines.
std::vector<std::string> reports_beyond(size_t count, int wait_ms) {
  for (int waited = 0; waited < wait_ms && reported().size() <= count; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return reported();
}

// The hashing process of this test program, started at the first call
// with three workers; the current process's id (-1 when it could not start).
int current_process() {
  static const bool started = [] {
    hash_pool_set_workers(3);
    accounts_set_report(keep_report);
    return hash_process_start(forget);
  }();
  return started ? hash_process_pid() : -1;
}

std::vector<request_case> cases() {
  std::vector<request_case> made;
  const struct {
    new_hash_scheme scheme;
    const char *what;
  } schemes[] = {{new_hash_scheme::yescrypt, "yescrypt"},
                 {new_hash_scheme::blf_crypt, "BLF-CRYPT"},
                 {new_hash_scheme::sha512_crypt, "SHA512-CRYPT"},
                 {new_hash_scheme::argon2id, "ARGON2ID"}};
  for (const auto &s : schemes) {
    std::string hash;
    if (!password_hash_new_in(s.scheme, "right one", hash)) continue;
    made.push_back({s.what, hash, "right one", true});
    made.push_back({s.what, hash, "wrong one", false});
  }
  return made;
}


TEST(HashProcess, StartsOnceUnderItsOwnNameAndTheHostKeepsItsSecret) {
  const int pid = current_process();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(hash_process_start(forget)) << "a second start";
  // It names itself as soon as it runs.
  EXPECT_EQ(name_becomes(pid, "halvern-hash"), "halvern-hash");
  EXPECT_NE(forgotten_secret.find("secret"), std::string::npos) << "the host keeps its own copy";
}

// New hashes are made in the process, and checked there, for each scheme.
TEST(HashProcess, ChecksEverySchemeInTheProcess) {
  const int pid = current_process();
  ASSERT_GT(pid, 0);
  const std::vector<request_case> table = cases();
  ASSERT_EQ(table.size(), 8u) << "a scheme could not make a hash";
  const long cpu_before = halvern_test::process_cpu_ms(pid);
  for (const request_case &c : table)
    EXPECT_EQ(password_hash_matches(c.password, c.stored), c.matches) << c.what << " " << c.password;
  EXPECT_GT(halvern_test::process_cpu_ms(pid), cpu_before) << "the hashes were not made in the hashing process";
}

TEST(HashProcess, ACryptRequestAnswersTheSameThereAndHere) {
  ASSERT_GT(current_process(), 0);
  const std::vector<request_case> table = cases();
  ASSERT_FALSE(table.empty());
  const hash_request request{hash_op::crypt, "right one", table[0].stored};
  std::string there, here;
  ASSERT_TRUE(hash_process_run(request, &there));
  ASSERT_TRUE(hash_request_run_here(request, &here));
  EXPECT_EQ(there, here);
  EXPECT_EQ(there, table[0].stored);
}

// A password too long for one message (crypt takes none that long) is
// hashed in the host, rightly, and is no failure of the process.
TEST(HashProcess, APasswordTooLongForAMessageIsHashedInTheHost) {
  const int pid = current_process();
  ASSERT_GT(pid, 0);
  const std::string long_password(hash_message_max + 10, 'p');
  std::string long_hash;
  ASSERT_TRUE(password_hash_new_in(new_hash_scheme::argon2id, long_password.c_str(), long_hash));
  EXPECT_TRUE(password_hash_matches(long_password.c_str(), long_hash));
  EXPECT_FALSE(password_hash_matches(long_password.substr(1).c_str(), long_hash));
  EXPECT_EQ(hash_process_pid(), pid);
}

// Killed while requests from more threads than there are slots are being
// hashed in it: every request is still answered rightly, and the host
// notices at once, reaps the process and says so in one line.
TEST(HashProcess, AProcessKilledDuringRequestsLosesNoneAndIsReapedAndReported) {
  const int pid = current_process();
  ASSERT_GT(pid, 0);
  const std::vector<request_case> table = cases();
  ASSERT_GE(table.size(), 2u);
  const size_t reports_before = reported().size();
  constexpr int threads_count = 6, per_thread = 6;
  std::atomic<int> wrong{0}, done{0};
  const long cpu_before = halvern_test::process_cpu_ms(pid);
  std::vector<std::thread> threads;
  for (int t = 0; t < threads_count; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < per_thread; ++n) {
        const request_case &c = table[static_cast<size_t>((t + n) % 2)];  // yescrypt, right and wrong
        if (password_hash_matches(c.password, c.stored) != c.matches) ++wrong;
        ++done;
      }
    });
  // The process is hashing (its processor time grows) and requests are
  // still outstanding: the kill lands in the middle of them.
  for (int wait = 0; wait < 500 && halvern_test::process_cpu_ms(pid) == cpu_before; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const int done_at_kill = done.load();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  for (std::thread &t : threads) t.join();
  EXPECT_LT(done_at_kill, threads_count * per_thread) << "no request was outstanding at the kill";
  EXPECT_EQ(wrong.load(), 0);
  const std::vector<std::string> said = reports_beyond(reports_before, 10000);
  ASSERT_EQ(said.size(), reports_before + 1);
  EXPECT_NE(said.back().find("hashing process has ended; hashing in a new one"), std::string::npos) << said.back();
  // Reaped: no zombie is left behind.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The process that replaces a killed one is a child of this process (which
// reaps it) and makes the hashes from then on.
TEST(HashProcess, AKilledProcessIsReplacedByAChildThatHashesFromThenOn) {
  const int pid = current_process();
  ASSERT_GT(pid, 0);
  const size_t reports_before = reported().size();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(reports_beyond(reports_before, 10000).size(), reports_before + 1);
  const int next = hash_process_pid();
  ASSERT_GT(next, 0);
  EXPECT_NE(next, pid);
  EXPECT_EQ(name_becomes(next, "halvern-hash"), "halvern-hash");
  const std::vector<request_case> table = cases();
  const long next_cpu_before = halvern_test::process_cpu_ms(next);
  for (const request_case &c : table)
    EXPECT_EQ(password_hash_matches(c.password, c.stored), c.matches) << c.what << " after the process ended";
  EXPECT_GT(halvern_test::process_cpu_ms(next), next_cpu_before) << "the hashes were not made in the new process";
  EXPECT_EQ(waitpid(next, nullptr, WNOHANG), 0) << "not a child of the host";
}

// Stopped where it stands (SIGSTOP), the process answers nothing: the
// request waiting for it is answered rightly, by the host, within the
// stuck bound; the stopped process is killed, reaped and replaced, and the
// new one hashes.
TEST(HashProcess, AStoppedProcessIsGivenUpOnInBoundedTimeAndReplaced) {
  const int pid = current_process();
  ASSERT_GT(pid, 0);
  const std::vector<request_case> table = cases();
  ASSERT_GE(table.size(), 2u);
  const size_t reports_before = reported().size();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(password_hash_matches(table[0].password, table[0].stored));
  // Four seconds without an answer make it stuck; the rest is room for a
  // hash on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(9));
  EXPECT_FALSE(password_hash_matches(table[1].password, table[1].stored));
  const std::vector<std::string> said = reports_beyond(reports_before, 10000);
  ASSERT_EQ(said.size(), reports_before + 1);
  EXPECT_NE(said.back().find("did not answer in time and was killed; hashing in a new one"), std::string::npos)
      << said.back();
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the stopped process was not reaped";
  const int next = hash_process_pid();
  ASSERT_GT(next, 0);
  EXPECT_NE(next, pid);
  EXPECT_EQ(name_becomes(next, "halvern-hash"), "halvern-hash");
  const long next_cpu_before = halvern_test::process_cpu_ms(next);
  EXPECT_TRUE(password_hash_matches(table[0].password, table[0].stored));
  EXPECT_GT(halvern_test::process_cpu_ms(next), next_cpu_before) << "the new process does not hash";
}

}  // namespace
