// A burst of connections beyond the host's descriptor limit: the service
// keeps listening, says truthfully what it is doing, and serves the next
// client as soon as the burst has gone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "poppass_fixture.h"

namespace poppass_test {
namespace {

constexpr int burst = 1100;
constexpr rlim_t host_limit = 1024;
constexpr const char too_many_connections[] = "554 Too many connections - try again later.\r\n";

class Burst : public PopPassService {
 protected:
  // Starts the host under a descriptor limit of 1024 (the test itself keeps
  // room for the whole burst).
  void start_limited(const std::string &ini) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GE(saved.rlim_max, static_cast<rlim_t>(burst + 200)) << "the test needs room for the burst";
    rlimit limited = saved;
    limited.rlim_cur = host_limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    start({{"alice", "secret-pw"}}, ini);
    rlimit roomy = saved;
    roomy.rlim_cur = std::max<rlim_t>(saved.rlim_cur, burst + 200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &roomy), 0);
  }

  // Holds the burst open while a second thread asks `ctl status` now and
  // then; answers the set of status texts seen while the burst was held.
  std::set<std::string> hold_burst(int *greeted, int *turned_away) {
    std::vector<std::unique_ptr<halvern_test::TcpClient>> crowd;
    for (int i = 0; i < burst; ++i) crowd.push_back(std::make_unique<halvern_test::TcpClient>(106, 2000));
    EXPECT_EQ(crowd.front()->read_line(5000 * slow_factor), greeting);
    std::atomic<bool> holding{true};
    std::set<std::string> seen;
    std::thread watcher([&] {
      while (holding.load()) {
        seen.insert(ctl("status"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    *greeted = 1;
    *turned_away = 0;
    // Clients the host could not take yet wait in its queue: one deadline
    // for all, so that they cost its remainder once, not a wait each. It
    // stays well inside the sessions' 30-second idle time-out: past that the
    // first sessions end, give their descriptors back, and the clients held
    // back in the queue would be greeted too.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(10 * slow_factor, 20));
    for (size_t i = 1; i < crowd.size(); ++i) {
      auto &client = crowd[i];
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      std::string first = client->read_line(std::max<int>(10, static_cast<int>(left.count())));
      if (first == greeting) ++*greeted;
      if (first == too_many_connections) ++*turned_away;
    }
    holding = false;
    watcher.join();
    return seen;
  }

  // Seconds until a new client has its greeting, once the burst is closed.
  double greeting_after_burst() {
    auto closed = std::chrono::steady_clock::now();
    for (;;) {
      halvern_test::TcpClient client(106, 5000);
      if (client.read_line(5000) == greeting) break;
      if (std::chrono::steady_clock::now() - closed > std::chrono::seconds(30)) return 1e9;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
  }
};

// The status texts a burst may truthfully give: sessions run the whole time.
bool truthful_under_load(const std::string &status) {
  return status == "0x81 enabled busy" || status.empty() || status.rfind("halvern-host:", 0) == 0;
}

TEST_F(Burst, SessionCapKeepsTheHostBelowItsDescriptorLimit) {
  // The default caps, with the loopback clients trusted as one front end.
  start_limited("[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n");
  int greeted = 0, turned_away = 0;
  std::set<std::string> seen = hold_burst(&greeted, &turned_away);
  // Every connection had its answer: a session or the one refusal.
  EXPECT_EQ(greeted + turned_away, burst);
  EXPECT_EQ(greeted, 1000);
  for (const std::string &status : seen) EXPECT_EQ(status, "0x81 enabled busy");
  EXPECT_NE(events().find("refused, too many sessions"), std::string::npos);
  EXPECT_EQ(events().find("Accept failed"), std::string::npos) << events();
  double waited = greeting_after_burst();
  EXPECT_LT(waited, 5.0 * slow_factor);
  std::printf("greeting %.3f s after the burst closed\n", waited);
}

TEST_F(Burst, RunningOutOfDescriptorsNeverStopsTheListener) {
  // No cap below the limit: accept fails with "too many open files".
  start_limited("[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\nMAX_SESSIONS: 5000\n");
  // Asked once before the burst, too. Besides the baseline, this matters
  // under UndefinedBehaviorSanitizer: the first check of an object's type
  // reads its vtable through a pipe, which a process with no descriptor
  // left cannot make, and the check then reports a sound object as bad.
  ASSERT_EQ(status_becomes("0x10081 enabled idle"), "0x10081 enabled idle");
  int greeted = 0, turned_away = 0;
  std::set<std::string> seen = hold_burst(&greeted, &turned_away);
  EXPECT_GT(greeted, 900);
  EXPECT_LT(greeted, burst);
  // The host may have no descriptor left to answer ctl; when it answers,
  // it tells the truth: busy, and still listening.
  for (const std::string &status : seen) EXPECT_TRUE(truthful_under_load(status)) << status;
  std::string log = events();
  EXPECT_NE(log.find("HalvernW: Accept failed, error 10024 (too many open files); pausing, still listening"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Not listening"), std::string::npos) << log;
  double waited = greeting_after_burst();
  EXPECT_LT(waited, 5.0 * slow_factor);
  std::printf("greeting %.3f s after the burst closed\n", waited);
  EXPECT_EQ(status_becomes("0x10081 enabled idle"), "0x10081 enabled idle");
}

}  // namespace
}  // namespace poppass_test
