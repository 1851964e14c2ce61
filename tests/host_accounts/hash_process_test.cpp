// The hashing process: every request answers what hashing in the calling
// thread answers, for every scheme; requests that do not fit a message are
// hashed here; and a hashing process that is killed moves the hashing back
// into the host without losing or hanging a request. One process per test
// program (the process starts once), so the cases run in this order.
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

namespace {

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Processor time the process has used, in clock ticks.
long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 13; ++i) rest >> field;  // state ... cmajflt
  rest >> utime >> stime;
  return utime + stime;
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

TEST(HashProcess, AnswersWhatTheHostAnswersAndEndsWithoutLosingARequest) {
  hash_pool_set_workers(3);
  accounts_set_report(keep_report);
  ASSERT_TRUE(hash_process_start(forget));
  EXPECT_FALSE(hash_process_start(forget)) << "a second start";
  const int pid = hash_process_pid();
  ASSERT_GT(pid, 0);
  // It names itself as soon as it runs.
  std::string name;
  for (int wait = 0; wait < 500 && (name = process_name(pid)) != "halvern-hash"; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(name, "halvern-hash");
  EXPECT_NE(forgotten_secret.find("secret"), std::string::npos) << "the host keeps its own copy";

  // New hashes are made in the process, and checked there, for each scheme.
  const std::vector<request_case> table = cases();
  ASSERT_EQ(table.size(), 8u) << "a scheme could not make a hash";
  const long ticks_before = cpu_ticks(pid);
  for (const request_case &c : table)
    EXPECT_EQ(password_hash_matches(c.password, c.stored), c.matches) << c.what << " " << c.password;
  EXPECT_GT(cpu_ticks(pid), ticks_before) << "the hashes were not made in the hashing process";
  // The same crypt request answers the same text in the process and here.
  const hash_request request{hash_op::crypt, "right one", table[0].stored};
  std::string there, here;
  ASSERT_TRUE(hash_process_run(request, &there));
  ASSERT_TRUE(hash_request_run_here(request, &here));
  EXPECT_EQ(there, here);
  EXPECT_EQ(there, table[0].stored);
  // A password too long for one message (crypt takes none that long) is
  // hashed in the host, rightly.
  const std::string long_password(hash_message_max + 10, 'p');
  std::string long_hash;
  ASSERT_TRUE(password_hash_new_in(new_hash_scheme::argon2id, long_password.c_str(), long_hash));
  EXPECT_TRUE(password_hash_matches(long_password.c_str(), long_hash));
  EXPECT_FALSE(password_hash_matches(long_password.substr(1).c_str(), long_hash));
  EXPECT_EQ(hash_process_pid(), pid) << "a long password is no failure of the process";

  // Killed while requests run from more threads than there are slots:
  // every request is still answered rightly, and the host says it hashes
  // on its own from then on.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 6; ++n) {
        const request_case &c = table[static_cast<size_t>((t + n) % 2)];  // yescrypt, right and wrong
        if (password_hash_matches(c.password, c.stored) != c.matches) ++wrong;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // The host notices at once, reaps the process, replaces it and says so
  // in one line.
  for (int wait = 0; wait < 1000 && reported().empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> said = reported();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("hashing process has ended; hashing in a new one"), std::string::npos) << said[0];
  // Reaped: no zombie is left behind.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The new one is a child of this process (which reaps it), holds no copy
  // of the secret, and makes the hashes from now on.
  const int next = hash_process_pid();
  ASSERT_GT(next, 0);
  EXPECT_NE(next, pid);
  for (int wait = 0; wait < 500 && process_name(next) != "halvern-hash"; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(process_name(next), "halvern-hash");
  const long next_ticks_before = cpu_ticks(next);
  for (const request_case &c : table)
    EXPECT_EQ(password_hash_matches(c.password, c.stored), c.matches) << c.what << " after the process ended";
  EXPECT_GT(cpu_ticks(next), next_ticks_before) << "the hashes were not made in the new process";
  EXPECT_EQ(waitpid(next, nullptr, WNOHANG), 0) << "not a child of the host";
}

}  // namespace
