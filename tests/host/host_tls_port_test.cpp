// The implicit-TLS PopPass port end to end: real OpenSSL and PHP clients,
// refusals of what is not TLS 1.2 or later, and certificate renewal by
// SIGHUP while sessions run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::read_file;
using halvern_test::TcpClient;
using halvern_test::TempDir;
using halvern_test::write_file;

constexpr int tls_port = 1106;
const std::string tls_port_text = std::to_string(tls_port);

// A client program with its standard input and output (standard error
// merged) on pipes, for send/expect dialogues with bounded waits.
class PipedChild {
 public:
  explicit PipedChild(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
  }
  ~PipedChild() {
    if (in_fd_ >= 0) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool send(const std::string &text) { return write(in_fd_, text.data(), text.size()) == ssize_t(text.size()); }
  void close_input() {
    close(in_fd_);
    in_fd_ = -1;
  }
  // Reads until the output holds text (true) or wait_ms pass or the output
  // ends (false). Everything read stays in output().
  bool expect(const std::string &text, int wait_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (output_.find(text, consumed_) == std::string::npos) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                         .count());
      pollfd p{out_fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(out_fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, size_t(n));
    }
    consumed_ = output_.find(text, consumed_) + text.size();
    return true;
  }
  // The exit status, -1 for a signal, -2 when it did not end in time.
  int wait_exit(int wait_ms = 20000) {
    for (int waited = 0; waited < wait_ms; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
  }
  const std::string &output() const { return output_; }

 private:
  int pid_ = -1, in_fd_ = -1, out_fd_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t consumed_ = 0;
};

std::vector<std::string> s_client(const std::vector<std::string> &extra = {}) {
  std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + tls_port_text, "-quiet",
                                   "-ign_eof"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

bool run_quietly(const std::string &command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

void add_account(const TempDir &base, const std::string &name, const std::string &password) {
  std::string out;
  ASSERT_EQ(halvern_test::run_host_command({"passwd", "--base-dir", base.path(), name},
                                           password + "\n" + password + "\n", &out),
            0)
      << out;
}

// A test authority and server certificates it signs for 127.0.0.1.
class TestCa {
 public:
  explicit TestCa(const TempDir &dir, const std::string &name) : dir_(dir), name_(name) {
    ok_ = run_quietly("cd " + dir.path() + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name +
                      "-ca.key -out " + name + "-ca.pem -days 2 -subj /CN=" + name + "-authority");
  }
  bool ok() const { return ok_; }
  std::string ca_file() const { return dir_.file(name_ + "-ca.pem"); }
  // Writes cert_file (leaf) and key_file for common name cn; true on success.
  bool issue(const std::string &cn, const std::string &cert_file, const std::string &key_file) const {
    std::string d = dir_.path();
    return write_file(dir_.file("ext.cnf"), "subjectAltName=IP:127.0.0.1\n") &&
           run_quietly("cd " + d + " && openssl req -newkey rsa:2048 -nodes -keyout " + key_file +
                       " -out leaf.csr -subj /CN=" + cn + " && openssl x509 -req -in leaf.csr -CA " + name_ +
                       "-ca.pem -CAkey " + name_ + "-ca.key -CAcreateserial -days 2 -extfile ext.cnf -out " +
                       cert_file);
  }
  // The same through an intermediate authority: cert_file holds the leaf
  // and then the intermediate, as ACME clients write a full chain.
  bool issue_via_intermediate(const std::string &cn, const std::string &cert_file, const std::string &key_file) const {
    std::string d = dir_.path();
    return write_file(dir_.file("ca-ext.cnf"), "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n") &&
           write_file(dir_.file("ext.cnf"), "subjectAltName=IP:127.0.0.1\n") &&
           run_quietly("cd " + d + " && openssl req -newkey rsa:2048 -nodes -keyout mid.key -out mid.csr -subj /CN=" +
                       name_ + "-intermediate && openssl x509 -req -in mid.csr -CA " + name_ + "-ca.pem -CAkey " +
                       name_ + "-ca.key -CAcreateserial -days 2 -extfile ca-ext.cnf -out mid.pem" +
                       " && openssl req -newkey rsa:2048 -nodes -keyout " + key_file + " -out leaf.csr -subj /CN=" +
                       cn + " && openssl x509 -req -in leaf.csr -CA mid.pem -CAkey mid.key -CAcreateserial" +
                       " -days 2 -extfile ext.cnf -out leaf.pem && cat leaf.pem mid.pem > " + cert_file);
  }

 private:
  const TempDir &dir_;
  std::string name_;
  bool ok_ = false;
};

// USER, PASS, NEWPASS and QUIT over an s_client already greeted.
void full_change(PipedChild &client, const std::string &old_password, const std::string &new_password) {
  ASSERT_TRUE(client.send("USER alice\r\n"));
  ASSERT_TRUE(client.expect("300 Send current password using PASS command:\r\n")) << client.output();
  ASSERT_TRUE(client.send("PASS " + old_password + "\r\n"));
  ASSERT_TRUE(client.expect("200 OK, 'alice' logged in.\r\n")) << client.output();
  ASSERT_TRUE(client.send("NEWPASS " + new_password + "\r\n"));
  ASSERT_TRUE(client.expect("200 OK, password changed.\r\n")) << client.output();
  ASSERT_TRUE(client.send("QUIT\r\n"));
  ASSERT_TRUE(client.expect("200 Au revoir.\r\n")) << client.output();
}

// Logs in over the plain port; the reply to PASS.
std::string plain_login(const std::string &password) {
  TcpClient plain(106);
  plain.read_line();
  plain.send("USER alice\r\n");
  plain.read_line();
  plain.send("PASS " + password + "\r\n");
  return plain.read_line(10000);
}

TEST(HostTlsPort, OpensslClientChangesPasswordOverTheConfiguredPortWithAKeyMadeOnFirstStart) {
  TempDir base;
  add_account(base, "alice", "secret-one");
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HOST]\nTLS_PORT: " + tls_port_text + "\n"));
  HostProcess host(base.path(), {"--host-name", "mail.example"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_TRUE(host.listening()) << host.stderr_text();  // s_client does not retry a refused connect
  std::string sha1 = host.wait_stdout_line("SHA-1 fingerprint");
  std::string sha256 = host.wait_stdout_line("SHA-256 fingerprint");
  EXPECT_NE(sha1.find("TLS port 1106, certificate SHA-1 fingerprint "), std::string::npos) << host.stderr_text();
  ASSERT_NE(sha256.find("TLS port 1106, certificate SHA-256 fingerprint "), std::string::npos) << host.stderr_text();

  // The keyset is private and holds no key in clear.
  struct stat st {};
  ASSERT_EQ(stat(base.file("tls-server.keyset").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(base.file("tls-server.keyset")).find("PRIVATE KEY"), std::string::npos);

  PipedChild client(s_client());
  ASSERT_TRUE(client.expect("200 mail.example HalvernW PopPass server ready.\r\n")) << client.output();
  full_change(client, "secret-one", "secret-two");
  EXPECT_EQ(client.wait_exit(), 0) << client.output();
  // The printed fingerprint is the served certificate's.
  PipedChild fingerprint({"sh", "-c",
                          "openssl s_client -connect 127.0.0.1:" + tls_port_text +
                              " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256"});
  ASSERT_TRUE(fingerprint.expect("Fingerprint=")) << fingerprint.output();
  ASSERT_TRUE(fingerprint.expect("\n"));
  std::string served = fingerprint.output().substr(fingerprint.output().find('=') + 1);
  served.pop_back();
  EXPECT_NE(sha256.find(served), std::string::npos) << sha256 << " / " << served;

  // The plain port serves as before, and the change is the same account's.
  EXPECT_EQ(plain_login("secret-two"), "200 OK, 'alice' logged in.\r\n");
}

TEST(HostTlsPort, PhpClientVerifiesThePemChainAgainstItsAuthorityAndChanges) {
  TempDir base;
  add_account(base, "alice", "secret-one");
  TestCa ca(base, "test");
  ASSERT_TRUE(ca.ok());
  // The client trusts only the root: the server must send the intermediate.
  ASSERT_TRUE(ca.issue_via_intermediate("first", "server.pem", "server.key"));
  HostProcess host(base.path(), {"--host-name", "mail.example", "--tls-port", tls_port_text, "--tls-cert",
                                 base.file("server.pem"), "--tls-key", base.file("server.key")});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_TRUE(host.listening()) << host.stderr_text();  // s_client does not retry a refused connect
  // Nothing of the PEM key is copied into the base directory.
  EXPECT_FALSE(std::ifstream(base.file("tls-server.keyset")).good());

  const std::string script = R"PHP(
// fsockopen takes no stream context: the authority comes from the
// openssl.cafile setting, and peer and name verification are PHP's defaults.
$f = @fsockopen('ssl://127.0.0.1', (int)$argv[1], $errno, $errstr, 10);
if (!$f) { echo "connect failed\n"; exit(3); }
stream_set_timeout($f, 10);
$replies = [fgets($f)];
foreach (["USER alice", "PASS secret-one", "NEWPASS secret-two", "QUIT"] as $line) {
  fwrite($f, "$line\r\n");
  $replies[] = fgets($f);
}
echo implode('', $replies);
)PHP";
  ASSERT_TRUE(write_file(base.file("client.php"), "<?php" + script));
  PipedChild php({"php", "-d", "openssl.cafile=" + ca.ca_file(), base.file("client.php"), tls_port_text});
  ASSERT_TRUE(php.expect("200 Au revoir.\r\n")) << php.output();
  EXPECT_EQ(php.output(),
            "200 mail.example HalvernW PopPass server ready.\r\n"
            "300 Send current password using PASS command:\r\n200 OK, 'alice' logged in.\r\n"
            "200 OK, password changed.\r\n200 Au revoir.\r\n");
  EXPECT_EQ(php.wait_exit(), 0);

  // Another authority's client refuses the server: verification is real.
  TempDir other_dir;
  TestCa other(other_dir, "other");
  ASSERT_TRUE(other.ok());
  PipedChild stranger({"php", "-d", "openssl.cafile=" + other.ca_file(), base.file("client.php"), tls_port_text});
  EXPECT_TRUE(stranger.expect("connect failed")) << stranger.output();
  EXPECT_EQ(stranger.wait_exit(), 3);
}

TEST(HostTlsPort, RefusesWhatIsNotTls12OrLaterWithoutAReplyAndLogsOncePerAddress) {
  TempDir base;
  add_account(base, "alice", "secret-one");
  HostProcess host(base.path(), {"--tls-port", tls_port_text});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_TRUE(host.listening()) << host.stderr_text();  // s_client does not retry a refused connect

  // A client that stops in the middle of its hello holds its session only
  // until the connection's time-out.
  // The start of a TLS 1.2 ClientHello record, cut short.
  const std::string partial_hello("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
  TcpClient silent(tls_port);
  ASSERT_TRUE(silent.send(partial_hello));

  struct raw_case {
    const char *what;
    std::string bytes;
  };
  const raw_case raw_cases[] = {
      {"garbage", std::string("\x00\xff\x13garbage\r\n", 12)},
      {"a plain-text client", "USER alice\r\n"},
      {"a hello cut short, then the close", partial_hello},
  };
  for (const raw_case &c : raw_cases) {
    TcpClient client(tls_port);
    ASSERT_TRUE(client.send(c.bytes)) << c.what;
    if (c.bytes == partial_hello) shutdown(client.fd(), SHUT_WR);
    std::string got = client.read_all(40000);
    // Whatever the server sent, it is no PopPass text.
    EXPECT_EQ(got.find("200 "), std::string::npos) << c.what;
    EXPECT_EQ(got.find("554 "), std::string::npos) << c.what;
  }
  for (const char *old_protocol : {"-tls1", "-tls1_1"}) {
    PipedChild client(s_client({old_protocol}));
    client.close_input();
    EXPECT_FALSE(client.expect("HalvernW", 20000)) << old_protocol << ": " << client.output();
    EXPECT_NE(client.wait_exit(), 0) << old_protocol;
  }
  EXPECT_TRUE(silent.closed_by_peer(45000)) << "the half-open handshake outlived its time-out";

  // Every failure ends its session; one event for the address this minute.
  std::string events = read_file(base.file("events.log"));
  const std::string failed = "HalvernW: TLS handshake with 127.0.0.1 failed";
  size_t first = events.find(failed);
  EXPECT_NE(first, std::string::npos) << events;
  EXPECT_EQ(events.find(failed, first + failed.size()), std::string::npos) << events;

  // The port still serves a real client, and the plain port too.
  PipedChild client(s_client());
  ASSERT_TRUE(client.expect("HalvernW PopPass server ready.\r\n")) << client.output();
  full_change(client, "secret-one", "secret-two");
  EXPECT_EQ(plain_login("secret-two"), "200 OK, 'alice' logged in.\r\n");
}

TEST(HostTlsPort, SighupServesARenewedCertificateWhileAnEarlierSessionCompletes) {
  TempDir base;
  add_account(base, "alice", "secret-one");
  TestCa ca(base, "test");
  ASSERT_TRUE(ca.ok());
  ASSERT_TRUE(ca.issue("first", "server.pem", "server.key"));
  HostProcess host(base.path(), {"--tls-port", tls_port_text, "--tls-cert", base.file("server.pem"), "--tls-key",
                                 base.file("server.key")});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_TRUE(host.listening()) << host.stderr_text();  // s_client does not retry a refused connect

  PipedChild earlier(s_client({"-CAfile", ca.ca_file(), "-verify_return_error"}));
  ASSERT_TRUE(earlier.expect("CN = first")) << earlier.output();
  ASSERT_TRUE(earlier.expect("server ready.\r\n")) << earlier.output();
  ASSERT_TRUE(earlier.send("USER alice\r\n"));
  ASSERT_TRUE(earlier.expect("300 ")) << earlier.output();

  // Renewal as an ACME client does it: new files in place, then SIGHUP.
  ASSERT_TRUE(ca.issue("second", "server.pem", "server.key"));
  host.signal(SIGHUP);
  ASSERT_TRUE(!host.wait_stdout_line("SHA-256 fingerprint").empty());
  auto shows = [&](const std::string &text) { return host.stderr_shows(text); };
  ASSERT_TRUE(shows("reloaded the certificate and key")) << host.stderr_text();
  {
    PipedChild next(s_client({"-CAfile", ca.ca_file(), "-verify_return_error"}));
    EXPECT_TRUE(next.expect("CN = second")) << next.output();
    EXPECT_TRUE(next.expect("server ready.\r\n")) << next.output();
  }

  // The session begun before the reload goes on to the end.
  ASSERT_TRUE(earlier.send("PASS secret-one\r\n"));
  ASSERT_TRUE(earlier.expect("200 OK, 'alice' logged in.\r\n")) << earlier.output();
  ASSERT_TRUE(earlier.send("NEWPASS secret-two\r\nQUIT\r\n"));
  ASSERT_TRUE(earlier.expect("200 OK, password changed.\r\n200 Au revoir.\r\n")) << earlier.output();

  // A reload that cannot work says why and keeps the certificate in force.
  ASSERT_TRUE(ca.issue("third", "unused.pem", "server.key"));  // a key that fits no certificate given
  host.signal(SIGHUP);
  ASSERT_TRUE(shows("reload failed, keeping the certificate in force")) << host.stderr_text();
  EXPECT_TRUE(shows("is not the key of the certificate")) << host.stderr_text();
  PipedChild after(s_client({"-CAfile", ca.ca_file(), "-verify_return_error"}));
  EXPECT_TRUE(after.expect("CN = second")) << after.output();
  EXPECT_TRUE(after.expect("server ready.\r\n")) << after.output();
}

TEST(HostTlsPort, AServiceUserServesAPrivilegedTlsPortBesidePort106) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir base;
  ASSERT_EQ(chown(base.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(base.path().c_str(), 0700), 0);
  // Both ports are bound while still root and handed on together.
  HostProcess host(base.path(), {"--user", "nobody", "--tls-port", "706"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_TRUE(host.listening()) << host.stderr_text();  // s_client does not retry a refused connect
  PipedChild client({"openssl", "s_client", "-connect", "127.0.0.1:706", "-quiet", "-ign_eof"});
  EXPECT_TRUE(client.expect("HalvernW PopPass server ready.\r\n")) << client.output() << host.stderr_text();
  TcpClient plain(106);
  EXPECT_NE(plain.read_line().find("HalvernW PopPass server ready."), std::string::npos) << host.stderr_text();
  struct stat st {};
  ASSERT_EQ(stat(base.file("tls-server.keyset").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
}

// A key too weak for the TLS layer is named as such, with its file and
// size, before the module is handed anything.
TEST(HostTlsPort, RefusesAWeakKeyNamingItsFileAndSize) {
  TempDir base;
  ASSERT_TRUE(run_quietly("cd " + base.path() +
                          " && openssl req -x509 -newkey rsa:1024 -nodes -keyout weak.key -out weak.pem -days 2"
                          " -subj /CN=weak"));
  HostProcess host(base.path(),
                   {"--tls-port", tls_port_text, "--tls-cert", base.file("weak.pem"), "--tls-key", base.file("weak.key")},
                   5000);
  EXPECT_FALSE(host.started());
  EXPECT_EQ(host.wait_exit(), 1);
  EXPECT_NE(host.stderr_text().find(base.file("weak.key") + " holds a 1024-bit RSA key, which is too weak"),
            std::string::npos)
      << host.stderr_text();
}

TEST(HostTlsPort, RefusesHalfACertificatePairAndABadPortNumber) {
  TempDir base;
  HostProcess half(base.path(), {"--tls-port", tls_port_text, "--tls-cert", base.file("server.pem")}, 3000);
  EXPECT_FALSE(half.started());
  EXPECT_EQ(half.wait_exit(), 1);
  EXPECT_NE(half.stderr_text().find("--tls-cert and --tls-key go together"), std::string::npos) << half.stderr_text();
  for (const char *bad : {"0", "65536", "tls"}) {
    std::string errors;
    EXPECT_EQ(halvern_test::run_host_command({"serve", "--base-dir", base.path(), "--tls-port", bad}, "", nullptr,
                                             &errors),
              2)
        << bad << ": " << errors;
  }
}

}  // namespace
