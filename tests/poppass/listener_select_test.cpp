// The listener's wait for connections failing, through the scripted
// sockets library: a lasting failure is reported once and waited out with
// a growing pause instead of a spin; one that passes and comes back is
// reported again.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host_interface.h"
#include "core/module_state.h"
#include "netlib/netlib_test_support.h"
#include "poppass/listener.h"

namespace {

using netlib_test::ord_select;
constexpr int not_a_socket = 10038;  // WSAENOTSOCK: the socket went bad under the listener

std::mutex events_lock;
std::vector<std::string> events;

void record_event(uint16_t, uint16_t, const char *text) {
  std::lock_guard<std::mutex> guard(events_lock);
  events.emplace_back(text);
}

// The reports of a failed wait among the events so far.
int select_reports() {
  std::lock_guard<std::mutex> guard(events_lock);
  int n = 0;
  for (const std::string &e : events) n += e.find("Waiting for connections failed, error 10038") != std::string::npos;
  return n;
}

double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// run_listener on a thread of its own over the scripted library, with a
// host table that records the events.
class ListenerSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets.loaded());
    table.entries[host_entry_log_event] = reinterpret_cast<void *>(&record_event);
    host_table.store(&table);
    std::lock_guard<std::mutex> guard(events_lock);
    events.clear();
  }
  void start() {
    enabled_flag.store(1);
    listener = std::thread([this] { stopped_as = run_listener(); });
  }
  // Clears the enabled flag and waits for the listener to stop (it looks
  // at the flag after each pause).
  void stop() {
    enabled_flag.store(0);
    if (listener.joinable()) listener.join();
    EXPECT_EQ(stopped_as, 1);
  }
  void TearDown() override {
    if (listener.joinable()) stop();
    host_table.store(nullptr);
  }

  netlib_test::ScriptedSockets sockets;
  host_interface_table table{};
  std::thread listener;
  int stopped_as = -1;
};

TEST_F(ListenerSelect, ALastingFailureIsReportedOnceAndCostsNoProcessorTime) {
  // More failures than a backed-off listener can take in the window; a
  // spinning one takes them all at once.
  constexpr int failures = 400;
  for (int i = 0; i < failures; ++i) sockets.push_failure(ord_select, not_a_socket);
  const double cpu_before = process_seconds();
  start();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const double cpu_used = process_seconds() - cpu_before;
  const int taken = failures - sockets.pending(ord_select);
  stop();
  // Pauses of 50, 100, 200, 400, 800 ms... allow about six waits in
  // 2.5 s; twice that leaves a margin for a slow machine.
  EXPECT_GE(taken, 2);
  EXPECT_LE(taken, 12);
  EXPECT_EQ(select_reports(), 1);
  EXPECT_LT(cpu_used, 0.25);
}

TEST_F(ListenerSelect, AFailureAfterTheWaitWorkedAgainIsReportedAgain) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) sockets.push_failure(ord_select, not_a_socket);
    sockets.push(ord_select, 0);  // a quiet second: the wait works again
  }
  start();
  // Bounded: the script takes about 2.7 s.
  for (int i = 0; i < 100 && sockets.pending(ord_select) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sockets.pending(ord_select), 0);
  stop();
  EXPECT_EQ(select_reports(), 2);
}

}  // namespace
