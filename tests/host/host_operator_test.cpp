// What the operator sees of a running host: the panel line and picture
// with network text escaped, ctl that reports what went wrong without
// dying of it, and an event log that loses events only openly and never
// glues a cut line to the next one; a ctl client that trickles its request
// holds the main loop only up to the request's deadline.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TcpClient;
using halvern_test::TempDir;
using halvern_test::write_file;

struct command_result {
  int status;  // exit status, or 128 + signal
  std::string errors;
};

// Runs `halvern-host ARGS...` as the user uid:gid (as root with uid -1).
command_result run_host_as(uid_t uid, gid_t gid, const std::vector<std::string> &args) {
  command_result result;
  result.status = halvern_test::run_host_command_as(uid, gid, args, &result.errors);
  return result;
}

void failed_login(TcpClient &client, const std::string &name) {
  client.send("USER " + name + "\r\nPASS wrong\r\nQUIT\r\n");
}

TEST(HostOperator, NetworkTextInThePanelIsEscaped) {
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  {
    TcpClient client;
    ASSERT_FALSE(client.read_line().empty());
    failed_login(client, "ev\x1b[2J\x07il");
    client.read_line();
    EXPECT_EQ(client.read_line(), "554 Incorrect username or password.\r\n");
  }
  host.signal(SIGUSR1);
  const std::string line = host.wait_stdout_line("Total conns:");
  EXPECT_NE(line.find("Last user: ev\\x1B[2J\\x07il |"), std::string::npos) << line;
  std::string picture;
  EXPECT_EQ(run_host_command({"ctl", "--base-dir", base.path(), "panel"}, "", &picture), 0);
  EXPECT_NE(picture.find("ev\\x1B[2J\\x07il"), std::string::npos) << picture;
  for (const std::string &text : {line, picture})
    for (const char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostOperator, CtlReportsAPermissionErrorAsOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run ctl as another user";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  const std::vector<std::string> status = {"ctl", "--base-dir", base.path(), "status"};

  // The directory keeps nobody out: the socket cannot even be reached.
  command_result kept_out = run_host_as(nobody->pw_uid, nobody->pw_gid, status);
  EXPECT_EQ(kept_out.status, 1);
  EXPECT_NE(kept_out.errors.find("permission denied"), std::string::npos) << kept_out.errors;
  EXPECT_EQ(kept_out.errors.find("no host is serving"), std::string::npos) << kept_out.errors;

  // Reached, the host itself refuses another user, and ctl says so.
  ASSERT_EQ(chmod(base.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(base.file("halvern-host.ctl").c_str(), 0777), 0);
  command_result refused = run_host_as(nobody->pw_uid, nobody->pw_gid, status);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("permission denied"), std::string::npos) << refused.errors;

  // With no host at all, that is what ctl says.
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
  command_result none = run_host_as(static_cast<uid_t>(-1), 0, status);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.errors.find("no host is serving"), std::string::npos) << none.errors;
}

TEST(HostOperator, CtlSurvivesAHostThatHangsUpOnIt) {
  // A stand-in for a refusing host: it takes each connection and closes it
  // at once, without reading. Writing the request then meets a closed peer.
  TempDir base;
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = base.file("halvern-host.ctl");
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 64), 0);
  std::atomic<bool> stop{false};
  std::thread closer([&] {
    while (!stop) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) close(fd);
    }
  });
  // A long request, so that much of it is still to be written when the
  // peer is gone.
  const std::vector<std::string> request = {"ctl", "--base-dir", base.path(), std::string(120000, 's')};
  for (int round = 0; round < 20; ++round) {
    command_result result = run_host_as(static_cast<uid_t>(-1), 0, request);
    EXPECT_EQ(result.status, 1) << "round " << round << ": " << result.errors;
    EXPECT_NE(result.errors.find("did not answer"), std::string::npos) << result.errors;
  }
  stop = true;
  shutdown(listener, SHUT_RDWR);
  const int wake = socket(AF_UNIX, SOCK_STREAM, 0);
  connect(wake, reinterpret_cast<sockaddr *>(&address), sizeof address);
  close(wake);
  closer.join();
  close(listener);
}

// One event line as the host writes it.
const std::regex event_line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d+ \d+ [^\n]*)");

// A trusted ctl client that sends its request a byte at a time holds the
// main loop no longer than the request's deadline: a signal sent meanwhile
// is served, and the client gets its answer, well before it would finish.
TEST(HostOperator, ATricklingCtlClientHoldsTheMainLoopOnlyBriefly) {
  TempDir base;
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = base.file("halvern-host.ctl");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  const timeval reply_wait{8, 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_wait, sizeof reply_wait), 0);
  // 6 s of "status" and padding, one byte each 400 ms, the end never sent.
  constexpr int bytes = 15;
  std::atomic<bool> hung_up{false};
  std::thread trickle([&] {
    for (int i = 0; i < bytes && !hung_up.load(); ++i) {
      if (send(fd, "statusxxxxxxxxx" + i, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host is reading the request
  const auto signalled = std::chrono::steady_clock::now();
  host.signal(SIGUSR1);
  EXPECT_FALSE(host.wait_stdout_line("Total conns:", 5000).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(2500));
  // The host answered what had come by its deadline, and closed.
  char reply[256];
  const ssize_t got = recv(fd, reply, sizeof reply, 0);
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(reply, got > 0 ? static_cast<size_t>(got) : 0u).rfind("error: unknown request 'st", 0), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(3000));
  hung_up.store(true);
  trickle.join();
  close(fd);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HostOperator, AFullEventLogLosesEventsOpenlyAndNeverCutsALine) {
  TempDir base;
  // Trusted, so that no throttle slows the refusals down.
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n"));
  HostProcess host(base.path());
  ASSERT_TRUE(host.started());
  struct stat st {};
  const off_t used = stat(base.file("events.log").c_str(), &st) == 0 ? st.st_size : 0;
  // A file-size limit stands in for a full disk: writes past it fail with
  // EFBIG, the first one short. Room for about three events.
  rlimit small{static_cast<rlim_t>(used + 250), RLIM_INFINITY};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_FSIZE, &small, nullptr), 0);

  constexpr int attempts = 12;
  {
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < attempts; ++i) {
      clients.push_back(std::make_unique<TcpClient>());
      ASSERT_FALSE(clients.back()->read_line().empty());
      failed_login(*clients.back(), "user-" + std::string(static_cast<size_t>(i % 5 + 1), 'x') + std::to_string(i));
    }
    for (auto &client : clients) {
      client->read_line();
      EXPECT_EQ(client->read_line(), "554 Incorrect username or password.\r\n");
    }
  }
  auto check_lines = [&](const std::string &log) {
    if (!log.empty()) {
      EXPECT_EQ(log.back(), '\n') << log;
    }
    std::istringstream lines(log);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(std::regex_match(line, event_line)) << "cut or glued: " << line;
      ++count;
    }
    return count;
  };
  const std::string full = read_file(base.file("events.log"));
  const int written = check_lines(full);
  EXPECT_LT(written, attempts);
  // The operator is told when events start being lost and when they are
  // written again, not for each lost event. A shorter event may still fit
  // where a longer one did not, which ends a burst early; so within the
  // burst every report of a loss but the last is followed by one of
  // recovery.
  std::string errors = host.stderr_text();
  auto occurrences = [](const std::string &text, const char *words) {
    size_t count = 0;
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++count;
    return count;
  };
  const size_t reports = occurrences(errors, "cannot write to");
  const size_t recoveries = occurrences(errors, "is written again");
  EXPECT_GE(reports, 1u) << errors;
  EXPECT_TRUE(reports == recoveries || reports == recoveries + 1) << errors;

  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0) << std::strerror(errno);
  {
    TcpClient client;
    ASSERT_FALSE(client.read_line().empty());
    failed_login(client, "after");
    client.read_line();
    client.read_line();
  }
  const std::string after = read_file(base.file("events.log"));
  EXPECT_EQ(check_lines(after), written + 2);  // the module's event and the host's refused login
  EXPECT_NE(after.find("User after, password failure\n"), std::string::npos) << after;
  // The last recovery counts every event lost since the start.
  for (int i = 0; i < 100 && occurrences(host.stderr_text(), "is written again") <= recoveries; ++i) usleep(20000);
  errors = host.stderr_text();
  const std::regex recovery(R"(events\.log is written again; (\d+) events were lost)");
  unsigned long lost_in_all = 0;
  for (auto it = std::sregex_iterator(errors.begin(), errors.end(), recovery); it != std::sregex_iterator(); ++it)
    lost_in_all = std::stoul((*it)[1]);
  EXPECT_GE(lost_in_all, static_cast<unsigned long>(attempts - written)) << errors;
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
