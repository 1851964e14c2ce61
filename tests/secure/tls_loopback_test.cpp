// TLS over tcp_conn records against OpenSSL's own tools on loopback: the
// server role with a key made by key_generate, the client role with
// tcp_connect_tls, certificate details and pinning, every failure line of
// tls_start from a real cause, and the transports' SSL failure lines.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cryptlib_fixture.h"
#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"
#include "openssl_tool.h"
#include "netlib/ctime_text.h"
#include "secure/certificates.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "secure/tls_session.h"
#include "support/temp_dir.h"

using namespace secure_test;
using halvern_test::TempDir;

namespace {

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> files_in(const std::string &path) {
  // readdir promises no order, so the names are sorted to compare equal to a written-out list. A
  // directory that cannot be opened gives an empty list.
  std::vector<std::string> names;
  if (DIR *dir = opendir(path.c_str())) {
    while (dirent *entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A listening loopback socket on a port the kernel chose.
class Listener {
 public:
  // The port is left at 0 for the kernel to choose. port_ stays 0 when any of the three calls
  // fails. Once listen succeeds, clients can connect even before accept_one is called, because the
  // kernel queues them.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // The next connection within wait_ms, or -1.
  int accept_one(int wait_ms = 10000) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, wait_ms) != 1) return -1;
    // The returned descriptor belongs to the caller; the listener's destructor closes only its own
    // socket.
    return accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Adds Winsock, a temporary directory and a shared transcript to the loaded library. Connections
// made by new_conn all write to that one transcript, and the tests read it back through lines() to
// check what was reported. Winsock starts after the library and is released before it.
class TlsLoopbackTest : public CryptlibTest {
 protected:
  void SetUp() override {
    CryptlibTest::SetUp();
    ASSERT_EQ(winsock_setup(), 1);
    ASSERT_EQ(winsock_acquire(), 1);
    transcript_ = dir_.file("tls.log");
    tls_set_peer_verification(1);
  }
  void TearDown() override {
    // The verification default is shared by the whole process, so a test that switched it off must
    // not hand that on to the next one.
    tls_set_peer_verification(1);
    winsock_release(0);
    CryptlibTest::TearDown();
  }

  tcp_conn *new_conn(uint32_t flags = 0) {
    tcp_conn *conn = tcp_create(flags, 0, 10000);
    // The transcript is opened by its Windows path, while transcript_ holds the host's path to the
    // same file for lines() to read.
    std::string name = dir_.windows_file("tls.log");
    tcp_set_transcript(conn, name.c_str(), 1);
    return conn;
  }

  // The transcript's lines without their time stamps.
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::string text = halvern_test::read_file(transcript_);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      // A last line without its CR LF still counts. start then moves past the end of the text,
      // which ends the loop.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // The stamp "hh:mm:ss.mmm" takes 12 characters and the colon and space two more, so the text
      // starts at 14. A shorter line is kept whole.
      result.push_back(line.size() >= 14 ? line.substr(14) : line);  // "hh:mm:ss.mmm: "
      start = end + 2;
    }
    return result;
  }
  // Compares the beginning alone, so a test can leave out a part that varies, such as an error's
  // cause or a date.
  bool has_line_starting(const std::string &start) {
    for (const std::string &line : lines())
      if (line.compare(0, start.size(), start) == 0) return true;
    return false;
  }
  std::string all_lines() {
    std::string text;
    for (const std::string &line : lines()) text += line + "\n";
    return text;
  }

  // A server-role session on a connection from "openssl s_client".
  // quiet: without the client's report of the session (its certificate,
  // and whether it is new or resumed).
  tcp_conn *serve_openssl_client(key_record *key, std::unique_ptr<OpensslProcess> *client,
                                 const std::vector<std::string> &extra = {}, bool quiet = true) {
    // The listener exists before the client starts, so the client cannot be refused. It closes
    // when this method returns, which leaves the accepted connection untouched.
    Listener listener;
    std::vector<std::string> args = {"s_client", "-connect", "127.0.0.1:" + std::to_string(listener.port())};
    if (quiet) args.push_back("-quiet");
    args.insert(args.end(), extra.begin(), extra.end());
    *client = std::make_unique<OpensslProcess>(args);
    int fd = listener.accept_one();
    if (fd < 0) return nullptr;
    tcp_conn *conn = new_conn();
    tcp_attach(conn, static_cast<SOCKET>(fd));
    // The client is a separate process, so the handshake can block this thread. A null key is
    // passed on as it is. After a failure *client still holds the process, so the caller can check
    // how it ended.
    if (tls_start(conn, key, nullptr, tls_server_role) != 1) {
      tcp_close(conn);
      tcp_free(conn);
      return nullptr;
    }
    return conn;
  }

  // One connection from "openssl s_client" with extra arguments, served by
  // a server-role session with key until the client has read a line: how
  // the client reports the session ("New, TLSv1.3, ..." or "Reused, ..."),
  // or what went wrong.
  std::string session_report(key_record *key, const std::vector<std::string> &extra) {
    std::unique_ptr<OpensslProcess> client;
    tcp_conn *conn = serve_openssl_client(key, &client, extra, false);
    if (!conn) return "no handshake: " + all_lines();
    // In TLS 1.3 the session tickets follow the handshake. Waiting until the client shows this
    // line means it has also read the tickets sent before it, so closing now does not lose them.
    tcp_printf(conn, "200 ready\r\n");
    bool answered = client->wait_output("200 ready");
    tcp_close(conn);
    tcp_free(conn);
    // The client's exit completes both its output and the file named by -sess_out, which the
    // caller may use next.
    client->wait_exit();
    const std::string &output = client->output();
    if (!answered) return "no answer: " + output;
    for (const char *kind : {"Reused, ", "New, "}) {
      size_t at = output.find(std::string("\n") + kind);
      // The match begins at the newline, so the text runs from at + 1 up to the next newline. For
      // "\nNew, TLSv1.3\n" at 0 the next one is at 13, and 13 - 0 - 1 = 12 characters remain.
      if (at != std::string::npos) return output.substr(at + 1, output.find('\n', at + 1) - at - 1);
    }
    return "no report: " + output;
  }
  // rfind with position 0 tests for a prefix. The failure texts of session_report begin with "no
  // ", so they count neither as resumed nor as full, and a broken connection cannot pass for
  // either.
  static bool resumed(const std::string &report) { return report.rfind("Reused, ", 0) == 0; }
  static bool full(const std::string &report) { return report.rfind("New, ", 0) == 0; }

  // The result of the generation is not returned; a key that could not be made shows as a zero
  // private_key in the record. The caller frees the record with key_free.
  key_record *generated_key(const char *file = "server.p12") {
    std::string path = dir_.windows_file(file);
    key_generate_simple(path.c_str(), "localhost");
    return key_load(path.c_str());
  }

  TempDir dir_;
  std::string transcript_;
};

TEST_F(TlsLoopbackTest, ServerRoleServesAnOpensslClientBothWaysAndClosesCleanly) {
  key_record *key = generated_key();
  ASSERT_NE(key->private_key, 0);
  std::unique_ptr<OpensslProcess> client;
  // The client offers a single TLS 1.3 suite, which fixes the cipher description expected below.
  tcp_conn *conn = serve_openssl_client(key, &client, {"-ciphersuites", "TLS_AES_128_GCM_SHA256"});
  ASSERT_NE(conn, nullptr) << all_lines();
  EXPECT_EQ(tls_is_secure(conn), 1);
  char cipher[cipher_description_size];
  EXPECT_EQ(tls_cipher_text(conn, cipher), 1);
  EXPECT_STREQ(cipher, "AES, GCM mode, keysize 128 bits");

  ASSERT_TRUE(client->send("hello server\n"));
  char line[100];
  // 12 characters and the line feed make 13; the reader keeps the line end in the buffer. The
  // reply below has 16 characters plus CR LF, which makes 18.
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 13);
  EXPECT_STREQ(line, "hello server\n");
  EXPECT_EQ(tcp_printf(conn, "200 %s\r\n", "hello client"), 18);
  EXPECT_TRUE(client->wait_output("200 hello client\r\n")) << client->output();

  EXPECT_EQ(tcp_close(conn), 0);
  // tcp_close ends the session but leaves the record, so its fields can be read until tcp_free.
  EXPECT_EQ(tls_is_secure(conn), 0);
  EXPECT_EQ(conn->tls_session, 0);
  EXPECT_EQ(client->wait_exit(), 0) << client->output();  // it saw the session end
  tcp_free(conn);
  key_free(key);

  std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), 5u) << all_lines();
  EXPECT_EQ(got[0], "[*] SSL/TLS session established: AES, GCM mode, keysize 128 bits");
  // In the transcript ">>" marks what was received and "<<" what was sent, and line ends are
  // written out as <lf> and <cr>.
  EXPECT_EQ(got[1], ">> hello server<lf>");
  EXPECT_EQ(got[2], "<< 200 hello client<cr><lf>");
  EXPECT_EQ(got[3].rfind("--- Connection closed normally at ", 0), 0u) << got[3];
  EXPECT_FALSE(has_line_starting("[*] Certificate"));  // the server role writes no peer lines
}

class TlsClientTest : public TlsLoopbackTest {
 protected:
  void SetUp() override {
    TlsLoopbackTest::SetUp();
    cert_ = dir_.file("server.pem");
    key_ = dir_.file("server.key");
    ASSERT_TRUE(make_certificate(cert_, key_, "/O=Loopback Test/CN=localhost", "IP:127.0.0.1,DNS:localhost"));
  }
  std::string cert_, key_;
};

TEST_F(TlsClientTest, ClientRoleReportsThePeerCertificateAndPinsIt) {
  OpensslServer server(cert_, key_);
  ASSERT_NE(server.port(), 0) << server.process().output();
  tls_set_peer_verification(0);  // this caller pins
  tcp_conn *conn = new_conn();
  ASSERT_GE(tcp_connect_tls("127.0.0.1", server.port(), conn, nullptr, 0), 0) << all_lines();

  std::string fingerprint = sha1_fingerprint(cert_);
  // A SHA-1 digest has 20 bytes, two digits each. An empty text, which sha1_fingerprint returns on
  // failure, stops the test here.
  ASSERT_EQ(fingerprint.size(), 40u);
  cert_info info;
  ASSERT_EQ(cert_info_get(conn->tls_session, cert_info_all, &info), 1);
  EXPECT_STREQ(info.subject_name, "O=Loopback Test, CN=localhost");
  EXPECT_EQ(std::string(info.fingerprint), fingerprint);
  // make_certificate asks for two days, which is 172800 seconds.
  EXPECT_EQ(info.valid_to - info.valid_from, 2 * 24 * 3600);
  char from[64], to[64];
  calendar_time_text(info.valid_from, from, sizeof from);
  calendar_time_text(info.valid_to, to, sizeof to);

  std::vector<std::string> got = lines();
  std::vector<std::string> session_lines;
  // Other transcript lines are dropped, so the comparison covers the session's own lines, in their
  // order and with none extra.
  for (const std::string &line : got)
    if (line.rfind("[*]", 0) == 0) session_lines.push_back(line);
  EXPECT_EQ(session_lines, (std::vector<std::string>{
                               "[*] SSL/TLS session established: AES, GCM mode, keysize 256 bits",
                               "[*] Certificate user is O=Loopback Test, CN=localhost",
                               std::string("[*] Certificate is valid from ") + from + " to " + to,
                               "[*] Certificate fingerprint is " + fingerprint,
                           }));

  // Only the validity asked for: the rest stays cleared.
  ASSERT_EQ(cert_info_get(conn->tls_session, cert_info_validity, &info), 1);
  EXPECT_STREQ(info.subject_name, "");
  EXPECT_STREQ(info.fingerprint, "");
  EXPECT_NE(info.valid_from, 0);

  // Follows one stored value through the results: an empty text is filled in and gives 2, the same
  // fingerprint gives 1 in either letter case, and another certificate's gives 0. The test of
  // plain connections covers -1, for no session.
  char stored[67] = "";
  EXPECT_EQ(fingerprint_check(conn->tls_session, stored), 2);
  EXPECT_EQ(std::string(stored), fingerprint);
  EXPECT_EQ(fingerprint_check(conn->tls_session, stored), 1);
  // Runs over the whole array; tolower leaves the digits and the zero bytes after the text as they
  // are.
  for (char &ch : stored) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(fingerprint_check(conn->tls_session, stored), 1);
  std::string other_cert = dir_.file("other.pem");
  ASSERT_TRUE(make_certificate(other_cert, dir_.file("other.key"), "/CN=localhost"));
  std::string other = sha1_fingerprint(other_cert);
  strcpy(stored, other.c_str());
  EXPECT_EQ(fingerprint_check(conn->tls_session, stored), 0);

  char cipher[cipher_description_size];
  EXPECT_EQ(tls_cipher_text(conn, cipher), 1);
  EXPECT_STREQ(cipher, "AES, GCM mode, keysize 256 bits");

  // 21 characters and CR LF make 23.
  EXPECT_EQ(tcp_printf(conn, "hello from the client\r\n"), 23);
  EXPECT_TRUE(server.process().wait_output("hello from the client")) << server.process().output();
  ASSERT_TRUE(server.process().send("pong\n"));
  char line[64];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 5);
  EXPECT_STREQ(line, "pong\n");
  EXPECT_EQ(tcp_close(conn), 0);
  tcp_free(conn);
}

// Processor time the calling thread has used, in seconds.
double thread_cpu_seconds() {
  timespec now{};
  // Counts this thread's processor time alone, so a sleeping wait adds next to nothing while a
  // busy loop adds nearly its whole duration. Other threads do not disturb the figure.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A connection started without a read wait (0x200) neither spins while it
// waits for its peer nor takes the read wait away from a session started
// before it with one.
TEST_F(TlsClientTest, EachSessionKeepsItsReadWaitAndAQuietReadDoesNotSpin) {
  OpensslServer waiting_server(cert_, key_), quick_server(cert_, key_);
  ASSERT_NE(waiting_server.port(), 0) << waiting_server.process().output();
  ASSERT_NE(quick_server.port(), 0) << quick_server.process().output();
  // The order matters: the connection with a read wait starts first, so the later start without
  // one has the chance to disturb it.
  tcp_conn *waiting = new_conn();
  tcp_conn *quick = new_conn();
  ASSERT_GE(tcp_connect_tls("127.0.0.1", waiting_server.port(), waiting, nullptr, tls_skip_peer_verification), 0)
      << all_lines();
  ASSERT_GE(
      tcp_connect_tls("127.0.0.1", quick_server.port(), quick, nullptr, tls_skip_peer_verification | tls_no_read_wait),
      0)
      << all_lines();

  // The first session still waits its second for data, the option set
  // since for the other connection notwithstanding.
  char buffer[64];
  // Starts at -1, so the 0 expected below shows that the call itself wrote the count.
  int copied = -1;
  auto start = std::chrono::steady_clock::now();
  // Asks the library directly, because tcp_read_line does its own waiting and would hide how long
  // the session waits.
  EXPECT_EQ(cryptlib.cryptPopData(waiting->tls_session, buffer, sizeof buffer, &copied), 0);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(copied, 0);
  // A little under the one second expected, to allow for timer rounding.
  EXPECT_GE(waited, 0.9);

  // A quiet read of 3 s on the connection without a read wait sleeps.
  tcp_set_timeout(quick, 3000);
  double cpu_before = thread_cpu_seconds();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(tcp_read_line(quick, buffer, sizeof buffer), 0);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = thread_cpu_seconds() - cpu_before;
  EXPECT_GE(elapsed, 2.9);
  // A loop that spun for the 3 seconds would use about 3 seconds of processor time, far above this
  // limit.
  EXPECT_LT(cpu, 0.1) << "processor seconds used by a quiet read of " << elapsed << " s";

  // And data that comes while it waits is read at once.
  std::thread later([&] {
    // The delay lets the read below start waiting before the data arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quick_server.process().send("pong\n");
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(tcp_read_line(quick, buffer, sizeof buffer), 5);
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  later.join();
  EXPECT_STREQ(buffer, "pong\n");
  // Below the 3 second time-out, so the data must have ended the wait and not the clock.
  EXPECT_LT(elapsed, 2.0);
  tcp_close(quick);
  tcp_free(quick);
  tcp_close(waiting);
  tcp_free(waiting);
}

TEST_F(TlsClientTest, PlainConnectionsAreNotSecure) {
  Listener listener;
  tcp_conn *conn = new_conn();
  // Nothing accepts this connection; the kernel completes it from the listener's queue, which is
  // enough for a test that exchanges no data.
  ASSERT_GE(tcp_connect("127.0.0.1", listener.port(), conn), 0);
  char cipher[cipher_description_size];
  EXPECT_EQ(tls_cipher_text(conn, cipher), 0);
  EXPECT_STREQ(cipher, "Channel not secure");
  EXPECT_EQ(tls_is_secure(conn), 0);
  size_t before = lines().size();
  // Ending a session that was not started must change nothing: no new transcript line, and the
  // secure flag still clear.
  tls_end(conn);
  EXPECT_EQ(lines().size(), before);
  EXPECT_EQ(conn->flags & secure, 0u);
  char stored[67] = "";
  EXPECT_EQ(fingerprint_check(conn->tls_session, stored), -1);
  tcp_close(conn);
  tcp_free(conn);
}

TEST_F(TlsClientTest, AVerifyingClientRefusesAnUntrustedServer) {
  OpensslServer server(cert_, key_);
  ASSERT_NE(server.port(), 0);
  tcp_conn *conn = new_conn();
  EXPECT_EQ(tcp_connect_tls("127.0.0.1", server.port(), conn, nullptr, 0), -1);
  // The transcript keeps the first 60 characters of the library's message, which is why the quoted
  // text stops after "Trust ".
  EXPECT_TRUE(has_line_starting("22: Error -26 activating SSL session (locus 6017, type 5, code 18, "
                                "'Server certificate rejected: self-signed certificate. Trust ')"))
      << all_lines();
  EXPECT_EQ(conn->tls_session, 0);
  tcp_free(conn);
}

TEST_F(TlsClientTest, AVerifyingClientChecksThePeerAddressWhenNoNameIsGiven) {
  // Trusted through the store OpenSSL reads; the certificate names 127.0.0.1.
  setenv("SSL_CERT_FILE", cert_.c_str(), 1);
  OpensslServer server(cert_, key_);
  ASSERT_NE(server.port(), 0);
  tcp_conn *conn = new_conn();
  ASSERT_GE(tcp_connect("127.0.0.1", server.port(), conn), 0);
  EXPECT_EQ(tls_start(conn, nullptr, nullptr, 0), 1) << all_lines();
  tcp_close(conn);
  tcp_free(conn);

  // The same server named by a name its certificate does not carry.
  OpensslServer again(cert_, key_);
  // A second server is needed because each one is started with -naccept 1 and ends after its first
  // connection.
  ASSERT_NE(again.port(), 0);
  conn = new_conn();
  ASSERT_GE(tcp_connect("127.0.0.1", again.port(), conn), 0);
  // The certificate is still trusted through the store, so only the name can cause this refusal.
  EXPECT_EQ(tls_start(conn, nullptr, "mail.example", 0), 0);
  EXPECT_TRUE(has_line_starting("22: Error -26 activating SSL session (locus 6017, type 5, code 62, "
                                "'Server certificate rejected: hostname mismatch."))
      << all_lines();
  // The environment belongs to the whole process; left set, it would let later tests trust this
  // certificate.
  unsetenv("SSL_CERT_FILE");
  tcp_close(conn);
  tcp_free(conn);
}

TEST_F(TlsClientTest, AnEmptySubjectIsReportedUnavailable) {
  std::string cert = dir_.file("anonymous.pem");
  std::string key = dir_.file("anonymous.key");
  ASSERT_TRUE(make_certificate(cert, key, "/"));
  OpensslServer server(cert, key);
  ASSERT_NE(server.port(), 0);
  tls_set_peer_verification(0);
  tcp_conn *conn = new_conn();
  ASSERT_GE(tcp_connect_tls("127.0.0.1", server.port(), conn, nullptr, 0), 0) << all_lines();
  EXPECT_TRUE(has_line_starting("[*] Certificate user is unavailable")) << all_lines();
  EXPECT_TRUE(has_line_starting("[*] Certificate fingerprint is " + sha1_fingerprint(cert))) << all_lines();
  tcp_close(conn);
  tcp_free(conn);
}

// The library's real attribute reader, and one that has no fingerprint for
// any certificate.
decltype(cryptlib.cryptGetAttributeString) real_get_attribute_string = nullptr;
// Stands in for the library's entry: it answers "not found" for the fingerprint and forwards every
// other attribute. real_get_attribute_string must be set before this goes into the table, or the
// forwarding would call a null pointer.
C_RET no_fingerprint(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, void *value, int *length) {
  if (attribute == CRYPT_CERTATTR_FINGERPRINT) return CRYPT_ERROR_NOTFOUND;
  return real_get_attribute_string(object, attribute, value, length);
}

TEST_F(TlsClientTest, AMissingFingerprintIsReportedUnavailable) {
  OpensslServer server(cert_, key_);
  ASSERT_NE(server.port(), 0);
  tls_set_peer_verification(0);
  real_get_attribute_string = cryptlib.cryptGetAttributeString;
  cryptlib.cryptGetAttributeString = no_fingerprint;
  tcp_conn *conn = new_conn();
  const int32_t connected = tcp_connect_tls("127.0.0.1", server.port(), conn, nullptr, 0);
  // Put back before the assertion, because a failed ASSERT leaves the test at once and the table
  // would keep the replacement.
  cryptlib.cryptGetAttributeString = real_get_attribute_string;
  ASSERT_GE(connected, 0) << all_lines();
  EXPECT_TRUE(has_line_starting("[*] Certificate user is O=Loopback Test, CN=localhost")) << all_lines();
  EXPECT_TRUE(has_line_starting("[*] Certificate is valid from ")) << all_lines();
  EXPECT_TRUE(has_line_starting("[*] Certificate fingerprint is unavailable")) << all_lines();
  tcp_close(conn);
  tcp_free(conn);
}

// ---- Failure lines of tls_start -----------------------------------------------

TEST_F(TlsLoopbackTest, APeerThatSpeaksNoTlsEndsInLine22) {
  Listener listener;
  // The peer runs in its own thread, since tcp_connect_tls blocks this one until the handshake has
  // failed.
  std::thread plain_server([&] {
    int fd = listener.accept_one();
    const char banner[] = "220 mail.example ESMTP ready\r\n";
    if (fd >= 0 && write(fd, banner, sizeof banner - 1) > 0) {
      char buffer[512];
      pollfd entry{fd, POLLIN, 0};
      // Reads on until the client closes or stays quiet for 5 seconds. Closing with unread data
      // would send a reset, and the client might then see that instead of the banner.
      while (poll(&entry, 1, 5000) == 1 && read(fd, buffer, sizeof buffer) > 0) {
      }
    }
    if (fd >= 0) close(fd);
  });
  tls_set_peer_verification(0);
  tcp_conn *conn = new_conn();
  EXPECT_EQ(tcp_connect_tls("127.0.0.1", listener.port(), conn, nullptr, 0), -1);
  // Joined before anything else, since the thread uses listener by reference and a thread object
  // destroyed while still running ends the program.
  plain_server.join();
  EXPECT_TRUE(has_line_starting("22: Error -32 activating SSL session (locus 6001, type 4, code 267, "
                                "'Peer does not speak TLS (wrong version number). Check that t')"))
      << all_lines();
  EXPECT_EQ(conn->flags & secure, 0u);
  tcp_free(conn);
}

TEST_F(TlsLoopbackTest, AServerWithoutAKeyEndsInLine22) {
  std::unique_ptr<OpensslProcess> client;
  EXPECT_EQ(serve_openssl_client(nullptr, &client), nullptr);
  EXPECT_TRUE(has_line_starting("22: Error -11 activating SSL session (locus 6005, type 2, code 193, "
                                "'No private key for this server session, so no cipher could b')"))
      << all_lines();
  // -2 would mean that the client was still waiting when the time ran out.
  EXPECT_NE(client->wait_exit(), -2);  // the client was told and gave up
}

TEST_F(TlsLoopbackTest, AKeyRecordWithoutAKeyEndsInLine20) {
  key_record *missing = key_load(dir_.windows_file("missing.p12").c_str());
  std::unique_ptr<OpensslProcess> client;
  EXPECT_EQ(serve_openssl_client(missing, &client), nullptr);
  std::vector<std::string> got = lines();
  ASSERT_FALSE(got.empty());
  // The failure comes first in the transcript and without a handshake line after it, so the
  // session was given up before any handshake.
  EXPECT_EQ(got[0], "20: Error -3 creating CryptLib session.");
  EXPECT_FALSE(has_line_starting("22:"));
  key_free(missing);
}

TEST_F(TlsLoopbackTest, SocketsThatCannotCarryASessionEndInLines25And21) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  tcp_conn *conn = new_conn();
  // A pipe is a valid descriptor but not a socket, so the first socket operation on it fails.
  tcp_attach(conn, static_cast<SOCKET>(pipe_fds[0]));
  EXPECT_EQ(tls_start(conn, nullptr, "x", 0), 0);
  // The error is printed in hexadecimal: 10038, the Winsock code for something that is not a
  // socket, is 2736.
  EXPECT_EQ(lines(), std::vector<std::string>{"25: SSL-level nonblocking failure, 2736."});  // 10038
  EXPECT_EQ(conn->tls_session, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  // The same record is used again, which shows that a failed start leaves it fit for another
  // socket.
  tcp_attach(conn, static_cast<SOCKET>(unconnected));
  EXPECT_EQ(tls_start(conn, nullptr, "x", 0), 0);
  // The message contains the descriptor's number, so it has to be built here. The transcript keeps
  // 40 characters of it: for socket 7 that is "Socket 7 is not connected: Transport end".
  std::string message = "Socket " + std::to_string(unconnected) + " is not connected: Transport endpoint is not connected.";
  EXPECT_EQ(lines().back(), "21: Error -3 adding socket to CryptLib session (locus 6014, type 1, code 107, '" +
                                message.substr(0, 40) + "')");
  EXPECT_EQ(conn->tls_session, 0);
  EXPECT_EQ(conn->flags & secure, 0u);
  close(unconnected);
  tcp_free(conn);
}

TEST_F(TlsLoopbackTest, WithoutATranscriptNothingIsWrittenAndResultsStayTheSame) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Created without new_conn, which would attach the transcript.
  tcp_conn *conn = tcp_create(0, 0, 10000);
  tcp_attach(conn, static_cast<SOCKET>(pipe_fds[0]));
  EXPECT_EQ(tls_start(conn, nullptr, "x", 0), 0);
  EXPECT_EQ(conn->tls_session, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  tcp_free(conn);
  EXPECT_EQ(halvern_test::read_file(transcript_), "");
}

// ---- The transports' SSL failure lines ------------------------------------------

TEST_F(TlsLoopbackTest, ALostPeerFailsTheReadAndThenTheWrite) {
  key_record *key = generated_key();
  std::unique_ptr<OpensslProcess> client;
  tcp_conn *conn = serve_openssl_client(key, &client);
  ASSERT_NE(conn, nullptr) << all_lines();
  // SIGKILL gives the client no chance to send the TLS closing alert, so the connection breaks off
  // instead of ending normally.
  client->kill_now();
  char line[64];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 0);
  EXPECT_EQ(tcp_printf(conn, "200 anyone there?\r\n"), -1);
  std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), 4u) << all_lines();
  EXPECT_EQ(got[1].rfind("18: SSL read error -41 (locus 0, type 4, code ", 0), 0u) << got[1];
  EXPECT_EQ(got[3].rfind("19: SSL write error -41 (locus 0, type 4, code ", 0), 0u) << got[3];
  // The write reports the failure that ended the session.
  EXPECT_EQ(got[1].substr(got[1].find("code")), got[3].substr(got[3].find("code")));
  tcp_close(conn);
  tcp_free(conn);
  key_free(key);
}

TEST_F(TlsLoopbackTest, WritingToALostPeerFailsTheFlush) {
  key_record *key = generated_key();
  std::unique_ptr<OpensslProcess> client;
  tcp_conn *conn = serve_openssl_client(key, &client);
  ASSERT_NE(conn, nullptr) << all_lines();
  client->kill_now();
  // The first records may still leave before the peer's reset comes back.
  int result = 0;
  // Tries for about two seconds, 100 times 20 ms, and stops at the first write that fails.
  for (int attempt = 0; attempt < 100 && result != -1; ++attempt) {
    result = tcp_printf(conn, "200 still there?\r\n");
    if (result != -1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(has_line_starting("24: SSL flush error -42 (locus 0, type 4, code ")) << all_lines();
  // Both causes are correct: whether the write meets a reset or an already broken pipe depends on
  // when the peer's answer arrives.
  EXPECT_TRUE(has_line_starting("24: SSL flush error -42 (locus 0, type 4, code 32, 'Network error while writing: "
                                "Broken pipe.')") ||
              has_line_starting("24: SSL flush error -42 (locus 0, type 4, code 104, 'Network error while writing: "
                                "Connection reset by peer.')"))
      << all_lines();
  tcp_close(conn);
  tcp_free(conn);
  key_free(key);
}

// ---- Keysets a server starts with -------------------------------------------------

TEST_F(TlsLoopbackTest, AFailedKeyGenerationLeavesTheServersKeysetAsItWas) {
  std::string path = dir_.windows_file("server.p12");
  ASSERT_EQ(key_generate_simple(path.c_str(), "localhost"), 1);
  std::string good = halvern_test::read_file(dir_.file("server.p12"));
  ASSERT_FALSE(good.empty());
  // Names the library refuses: the certificate is never signed.
  for (const std::string &common_name : {std::string(""), std::string(65, 'a')}) {
    EXPECT_EQ(key_generate_simple(path.c_str(), common_name.c_str()), 0) << common_name.size();
    EXPECT_EQ(halvern_test::read_file(dir_.file("server.p12")), good) << common_name.size();
  }
  EXPECT_EQ(key_generate(path.c_str(), "localhost", std::string(65, 'o').c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(halvern_test::read_file(dir_.file("server.p12")), good);
  // No temporary keyset is left beside it.
  EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"server.p12"}));

  // Equal bytes show that the file was kept; a served connection shows that it still works as a
  // server's keyset.
  key_record *key = key_load(path.c_str());
  std::unique_ptr<OpensslProcess> client;
  tcp_conn *conn = serve_openssl_client(key, &client);
  ASSERT_NE(conn, nullptr) << all_lines();
  EXPECT_EQ(tls_is_secure(conn), 1);
  tcp_close(conn);
  tcp_free(conn);
  key_free(key);
}

// ---- Peer verification, per connection ---------------------------------------------

TEST_F(TlsClientTest, SkippingVerificationOnOneConnectionLeavesAConcurrentOneVerified) {
  constexpr int rounds = 5;
  // Comes after the server's own "-naccept 1" and replaces it, so one server process takes all
  // five connections.
  const std::vector<std::string> serve_all = {"-naccept", std::to_string(rounds)};
  OpensslServer pinned_server(cert_, key_, serve_all);
  OpensslServer checked_server(cert_, key_, serve_all);
  ASSERT_NE(pinned_server.port(), 0);
  ASSERT_NE(checked_server.port(), 0);
  std::string pinned_log = dir_.windows_file("pinned.log");
  std::string checked_log = dir_.windows_file("checked.log");
  // Both threads are inside tls_start at the same time, again and again.
  int pinned_ok = 0, checked_ok = 0;
  std::atomic<int> ready{0};
  auto run = [&](int port, const std::string &log, uint32_t flags, int *successes) {
    for (int round = 0; round < rounds; ++round) {
      // Made without new_conn, since each thread needs a transcript of its own to tell the
      // accepted connections from the refused ones.
      tcp_conn *conn = tcp_create(0, 0, 10000);
      tcp_set_transcript(conn, log.c_str(), 1);
      // Serves as a meeting point. The counter only grows, so round 0 waits for 2, round 1 for 4,
      // and so on. Neither thread connects before the other has reached the same round, which
      // makes the two handshakes overlap.
      ready.fetch_add(1);
      while (ready.load() < 2 * (round + 1)) std::this_thread::yield();
      if (tcp_connect_tls("127.0.0.1", port, conn, nullptr, flags) >= 0) {
        ++*successes;
        tcp_close(conn);
      }
      tcp_free(conn);
    }
  };
  std::thread pinned(run, pinned_server.port(), pinned_log, tls_skip_peer_verification, &pinned_ok);
  std::thread checked(run, checked_server.port(), checked_log, 0u, &checked_ok);
  pinned.join();
  checked.join();
  EXPECT_EQ(pinned_ok, rounds) << halvern_test::read_file(dir_.file("pinned.log"));
  EXPECT_EQ(checked_ok, 0);
  std::string refusals = halvern_test::read_file(dir_.file("checked.log"));
  size_t count = 0;
  // Counts the refusals in the log: one for each round means that no failure had another cause.
  for (size_t at = refusals.find("Server certificate rejected: self-signed certificate"); at != std::string::npos;
       at = refusals.find("Server certificate rejected", at + 1))
    ++count;
  EXPECT_EQ(count, static_cast<size_t>(rounds)) << refusals;
  EXPECT_EQ(tls_peer_verification(), 1);  // the default never changed
}

// ---- Names in certificates ------------------------------------------------------------

TEST_F(TlsLoopbackTest, AServerNameIsFoundOnlyInTheSubjectAlternativeNames) {
  // One certificate and the name the client asks for. accepted tells whether tls_start should
  // return 1.
  struct name_case {
    const char *what;
    const char *subject;
    const char *alt_names;
    const char *server_name;
    bool accepted;
  };
  const name_case cases[] = {
      {"host name in the alternative names", "/CN=localhost", "DNS:localhost", "localhost", true},
      {"host name in the common name only", "/CN=localhost", "", "localhost", false},
      {"address in the common name only", "/CN=127.0.0.1", "", "127.0.0.1", false},
      {"host name in the common name, another in the alternative names", "/CN=localhost", "DNS:mail.example",
       "localhost", false},
  };
  for (const name_case &each : cases) {
    std::string cert = dir_.file("named.pem");
    std::string key = dir_.file("named.key");
    // Each case overwrites the same two files, so its server has to start after this line to
    // present the new certificate.
    ASSERT_TRUE(make_certificate(cert, key, each.subject, each.alt_names)) << each.what;
    setenv("SSL_CERT_FILE", cert.c_str(), 1);  // trusted: only the name decides
    OpensslServer server(cert, key);
    ASSERT_NE(server.port(), 0) << each.what;
    tcp_conn *conn = new_conn();
    ASSERT_GE(tcp_connect("127.0.0.1", server.port(), conn), 0);
    EXPECT_EQ(tls_start(conn, nullptr, each.server_name, 0), each.accepted ? 1 : 0) << each.what << "\n"
                                                                                     << all_lines();
    if (!each.accepted) {
      EXPECT_TRUE(has_line_starting("22: Error -26 activating SSL session (locus 6017, type 5, code ")) << each.what;
    }
    tcp_close(conn);
    tcp_free(conn);
    unsetenv("SSL_CERT_FILE");
  }
}

// ---- The reasons given for failed handshakes -------------------------------------------

TEST_F(TlsClientTest, WithoutVerificationAFailedHandshakeGivesItsOwnCause) {
  // The server wants a client certificate that this client does not have;
  // TLS 1.2, so that its refusal comes during the client's handshake.
  OpensslServer server(cert_, key_, {"-tls1_2", "-Verify", "1"});
  ASSERT_NE(server.port(), 0) << server.process().output();
  tcp_conn *conn = new_conn();
  EXPECT_EQ(tcp_connect_tls("127.0.0.1", server.port(), conn, nullptr, tls_skip_peer_verification), -1);
  // -26 is the status of a rejected certificate. It must not appear when verification is skipped,
  // since it would hide that the peer broke off the handshake.
  EXPECT_FALSE(has_line_starting("22: Error -26")) << all_lines();
  EXPECT_TRUE(has_line_starting("22: Error -21 activating SSL session (locus 6001, type 4, code 1040, "
                                "'Peer refused the handshake: handshake failure alert.')"))
      << all_lines();
  tcp_free(conn);
}

TEST_F(TlsClientTest, NoCommonProtocolVersionGivesOneStatusInBothRoles) {
  const std::string line = "22: Error -20 activating SSL session (locus 6001, type 4, code ";
  const std::string text = "'Peer offers no TLS version in common (TLS 1.2 or later is needed).')";
  // TLS 1.1 peers; the security level of the system's OpenSSL would refuse
  // TLS 1.1 before any byte is sent.
  const std::vector<std::string> old_tls = {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"};
  {
    OpensslServer server(cert_, key_, old_tls);
    ASSERT_NE(server.port(), 0) << server.process().output();
    tcp_conn *conn = new_conn();
    EXPECT_EQ(tcp_connect_tls("127.0.0.1", server.port(), conn, nullptr, tls_skip_peer_verification), -1);
    tcp_free(conn);
  }
  std::vector<std::string> client_lines = lines();
  // Emptied between the two halves, so the lines read next come from the server role alone. The
  // client's lines were copied first.
  halvern_test::write_file(transcript_, "");
  key_record *key = generated_key();
  std::unique_ptr<OpensslProcess> client;
  EXPECT_EQ(serve_openssl_client(key, &client, old_tls), nullptr);
  std::vector<std::string> server_lines = lines();
  key_free(key);

  for (const auto &[role, got] : {std::pair{"client", client_lines}, std::pair{"server", server_lines}}) {
    std::string all;
    int found = 0;
    for (const std::string &each : got) {
      all += each + "\n";
      // Compares 40 characters, the opening quote included, because the transcript cuts the
      // message short and the full text would not be found.
      if (each.rfind(line, 0) == 0 && each.find(text.substr(0, 40)) != std::string::npos) ++found;
    }
    // Exactly one: the failure has to be reported, and reported once, with the same status in
    // either role.
    EXPECT_EQ(found, 1) << role << ":\n" << all;
  }
}

// ---- The handshake's time limit ----------------------------------------------------------

TEST_F(TlsLoopbackTest, TheHandshakeWaitsAsLongAsTheConnectionsTimeOut) {
  Listener listener;  // accepts, then never answers
  tcp_conn *conn = new_conn();
  tcp_set_timeout(conn, 1000);
  ASSERT_GE(tcp_connect("127.0.0.1", listener.port(), conn), 0);
  // Accepted and then held open in silence. If this end closed, the handshake would fail for that
  // reason instead of running out of time.
  int silent = listener.accept_one();
  ASSERT_GE(silent, 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(tls_start(conn, nullptr, "localhost", tls_skip_peer_verification), 0);
  auto waited = std::chrono::steady_clock::now() - started;
  // Far below the library's own 30 seconds, whatever the machine's load.
  EXPECT_LT(waited, std::chrono::seconds(20));
  // The 1000 ms set above appear in the message as "1 second", which shows that the connection's
  // own limit was applied.
  EXPECT_TRUE(has_line_starting("22: Error -25 activating SSL session (locus 6001, type 4, code 0, "
                                "'Peer did not complete the TLS handshake within 1 second.')"))
      << all_lines();
  close(silent);
  tcp_close(conn);
  tcp_free(conn);
}

// ---- Resumption ------------------------------------------------------------------

TEST_F(TlsLoopbackTest, AReturningClientResumesWithTheSameKeyButNotWithAnother) {
  key_record *key = generated_key();
  key_record *other = generated_key("other.p12");
  ASSERT_NE(key->private_key, 0);
  ASSERT_NE(other->private_key, 0);
  // Both versions are tried because tickets travel differently: inside the handshake in TLS 1.2,
  // after it in TLS 1.3.
  for (const char *protocol : {"-tls1_3", "-tls1_2"}) {
    std::string saved = dir_.file(std::string("session") + protocol + ".pem");
    // -sess_out saves the client's session with its ticket; -sess_in below offers it again on a
    // new connection.
    std::string first = session_report(key, {protocol, "-sess_out", saved});
    EXPECT_TRUE(full(first)) << protocol << ": " << first;
    // The same saved file is offered three times, so a ticket is not used up by its first return.
    for (int again = 0; again < 3; ++again) {
      std::string next = session_report(key, {protocol, "-sess_in", saved});
      EXPECT_TRUE(resumed(next)) << protocol << " return " << again << ": " << next;
    }
    // Another key (a reload's) has its own ticket keys: the session is new.
    std::string elsewhere = session_report(other, {protocol, "-sess_in", saved});
    EXPECT_TRUE(full(elsewhere)) << protocol << ": " << elsewhere;
  }
  key_free(other);
  key_free(key);
}

TEST_F(TlsLoopbackTest, WithTicketsOffNoSessionResumes) {
  key_record *key = generated_key();
  for (const char *protocol : {"-tls1_3", "-tls1_2"}) {
    // A ticket had while tickets were on.
    std::string before = dir_.file(std::string("before") + protocol + ".pem");
    ASSERT_TRUE(full(session_report(key, {protocol, "-sess_out", before})));
    ASSERT_NE(halvern_test::read_file(before), "");

    // Set on the library as a whole, not on the key, and it takes effect for a key that is already
    // loaded.
    ASSERT_EQ(cryptlib.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_SESSION_TICKETS, 0), CRYPT_OK);
    std::string report = session_report(key, {protocol, "-sess_in", before});
    EXPECT_TRUE(full(report)) << protocol << ": " << report;
    // Nor does the client get anything to come back with.
    std::string during = dir_.file(std::string("during") + protocol + ".pem");
    EXPECT_TRUE(full(session_report(key, {protocol, "-sess_out", during})));
    // An empty text here means that the client received no session to save.
    EXPECT_EQ(halvern_test::read_file(during), "") << protocol;

    // Turned on again, the same key's tickets open again.
    ASSERT_EQ(cryptlib.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_SESSION_TICKETS, 1), CRYPT_OK);
    // The old ticket resumes again, so switching tickets off must not throw away the keys that
    // sealed it.
    report = session_report(key, {protocol, "-sess_in", before});
    EXPECT_TRUE(resumed(report)) << protocol << ": " << report;
  }
  key_free(key);
}

TEST_F(TlsLoopbackTest, TicketKeysRotateAndThePreviousOneIsAcceptedForOneMoreLifetime) {
  using std::chrono::milliseconds;
  // Kept short because the test sleeps through two lifetimes; its checks come 3.2 and 6.2 seconds
  // after the first ticket.
  constexpr int lifetime_s = 3;
  ASSERT_EQ(cryptlib.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_TICKET_KEY_LIFETIME, lifetime_s), CRYPT_OK);
  key_record *key = generated_key();
  std::string first = dir_.file("first.pem"), second = dir_.file("second.pem");
  ASSERT_TRUE(full(session_report(key, {"-sess_out", first})));
  // The first ticket's key was drawn before this moment.
  auto sealed = std::chrono::steady_clock::now();

  // A lifetime later its key has been replaced, but still opens it.
  std::this_thread::sleep_until(sealed + milliseconds(lifetime_s * 1000 + 200));
  // Does two jobs in one connection: it returns the first ticket, and it saves a new one sealed
  // under the key that has since replaced the first.
  std::string report = session_report(key, {"-sess_in", first, "-sess_out", second});
  EXPECT_TRUE(resumed(report)) << report;

  // Two lifetimes on, that key is gone; the ticket sealed at the return
  // under its successor still opens.
  std::this_thread::sleep_until(sealed + milliseconds(2 * lifetime_s * 1000 + 200));
  // At 6.2 seconds the first ticket's key is more than two lifetimes of 3 seconds old, so the
  // client gets a full handshake. The second ticket, sealed about 3 seconds ago, is still within
  // its key's time.
  report = session_report(key, {"-sess_in", first});
  EXPECT_TRUE(full(report)) << report;
  report = session_report(key, {"-sess_in", second});
  EXPECT_TRUE(resumed(report)) << report;
  key_free(key);
}

}  // namespace
