// TLS sessions of the cl32.dll stand-in, client and server in one process
// over a connected socket pair: the handshake, the data calls' contracts,
// the error details of each kind of failure, and the client's check of the
// server's certificate.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cryptlib_fixture.h"
#include "support/temp_dir.h"

using namespace secure_test;
using halvern_test::TempDir;

namespace {

// Bound by reference, so a call goes through whatever entries the table holds at that moment.
const cryptlib_entry_table &c = cryptlib;

// The outcome of one call together with the error details that the library keeps on the object
// concerned.
struct failure {
  int status;
  int locus;
  int type;
  std::string message;
};

// Must be called right after the failing call, with its status, because the details are read back
// from the object. Writing the call itself as the argument is fine: it is finished before the body
// runs. A detail that cannot be read stays 0.
failure details(CRYPT_HANDLE object, int status) {
  failure f{status, 0, 0, error_message(object)};
  c.cryptGetAttribute(object, CRYPT_ATTR_ERROR_LOCUS, &f.locus);
  c.cryptGetAttribute(object, CRYPT_ATTR_ERROR_TYPE, &f.type);
  return f;
}

// A text shorter than start compares as different, so no length check is needed.
bool starts_with(const std::string &text, const std::string &start) { return text.compare(0, start.size(), start) == 0; }

// A read-only library figure (CRYPT_OPTION_LIVE_*), -1 when refused.
int live(int option) {
  int value = -1;
  return c.cryptGetAttribute(CRYPT_UNUSED, option, &value) == CRYPT_OK ? value : -1;
}

// One byte each way through an established pair; true when both arrived.
bool exchange_byte(CRYPT_SESSION server, CRYPT_SESSION client) {
  // The chain stops at the first call that fails. Each push is followed by a flush, so that the
  // byte is sent before the other end reads. A pop can succeed with 0 bytes, hence the test of
  // copied as well as of the status.
  int copied = 0;
  char got = 0;
  return c.cryptPushData(client, "q", 1, &copied) == CRYPT_OK && c.cryptFlushData(client) == CRYPT_OK &&
         c.cryptPopData(server, &got, 1, &copied) == CRYPT_OK && copied == 1 && got == 'q' &&
         c.cryptPushData(server, "a", 1, &copied) == CRYPT_OK && c.cryptFlushData(server) == CRYPT_OK &&
         c.cryptPopData(client, &got, 1, &copied) == CRYPT_OK && copied == 1 && got == 'a';
}

// Gives each test a server key with its certificate and a connected socket pair. fds_[0] is the
// server's end and fds_[1] the client's. Tests make sessions with make_session, then connect them
// with activate, or get a finished pair from establish.
class SessionTest : public CryptlibTest {
 protected:
  void SetUp() override {
    CryptlibTest::SetUp();
    CRYPT_CONTEXT key = 0;
    ASSERT_TRUE(make_key_and_certificate("keyset.example", &key, &cert_));
    // A server key comes from a keyset, which attaches its certificate.
    std::string path = dir_.windows_file("server.p12");
    CRYPT_KEYSET keyset = 0;
    ASSERT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path.c_str(), CRYPT_KEYOPT_CREATE), 0);
    ASSERT_EQ(c.cryptAddPrivateKey(keyset, key, "pw"), CRYPT_OK);
    ASSERT_EQ(c.cryptAddPublicKey(keyset, cert_), CRYPT_OK);
    c.cryptKeysetClose(keyset);
    // The original key goes before the file is read, so server_key_ is a key that came from the
    // keyset. Its certificate came with it, which a freshly generated key would not have.
    c.cryptDestroyContext(key);
    ASSERT_EQ(c.cryptKeysetOpen(&keyset, CRYPT_UNUSED, CRYPT_KEYSET_FILE, path.c_str(), CRYPT_KEYOPT_READONLY), 0);
    ASSERT_EQ(c.cryptGetPrivateKey(keyset, &server_key_, CRYPT_KEYID_NAME, "Private key", "pw"), CRYPT_OK);
    c.cryptKeysetClose(keyset);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // Lets a read wait for data that is still on its way. Without it a pop straight after the
    // peer's flush could return 0 bytes.
    c.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_READ_WAIT, 1);
  }
  void TearDown() override {
    // The descriptors belong to the fixture, not to the sessions. Tests may swap in another pair,
    // so whatever fds_ holds now is closed; -1 marks an end that was not opened.
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    CryptlibTest::TearDown();
  }

  // The session is not active yet: keys, server name and verification have to be set before
  // activation.
  CRYPT_SESSION make_session(int type, int fd) {
    CRYPT_SESSION session = 0;
    EXPECT_EQ(c.cryptCreateSession(&session, CRYPT_UNUSED, type), CRYPT_OK);
    EXPECT_EQ(c.cryptSetAttribute(session, CRYPT_SESSATTR_NETWORK_SOCKET, fd), CRYPT_OK);
    return session;
  }

  // Activates both ends at once; the two statuses.
  std::pair<int, int> activate(CRYPT_SESSION server, CRYPT_SESSION client) {
    int server_status = 0;
    // A handshake needs both ends to answer each other, and each activation blocks until its end
    // is done. Run one after the other on a single thread, the first would wait for a peer that
    // has not started.
    std::thread server_side([&] { server_status = c.cryptSetAttribute(server, CRYPT_SESSATTR_ACTIVE, 1); });
    int client_status = c.cryptSetAttribute(client, CRYPT_SESSATTR_ACTIVE, 1);
    if (client_status != CRYPT_OK) shutdown(fds_[1], SHUT_RDWR);  // let the server see the end
    // server_status is written by the other thread and may be read only after the join.
    server_side.join();
    return {server_status, client_status};
  }

  // A server with the key and a client that pins (no verification).
  void establish(CRYPT_SESSION *server, CRYPT_SESSION *client) {
    *server = make_session(CRYPT_SESSTYPE_TLS_SERVER, fds_[0]);
    ASSERT_EQ(c.cryptSetAttribute(*server, CRYPT_SESSATTR_PRIVATE_KEY, server_key_), CRYPT_OK);
    *client = make_session(CRYPT_SESSTYPE_TLS_CLIENT, fds_[1]);
    // With verification off the client needs no server name and no trusted certificate, so tests
    // about other things do not depend on them.
    ASSERT_EQ(c.cryptSetAttribute(*client, CRYPT_SESSATTR_VERIFY_PEER, 0), CRYPT_OK);
    auto statuses = activate(*server, *client);
    ASSERT_EQ(statuses.first, CRYPT_OK) << error_message(*server);
    ASSERT_EQ(statuses.second, CRYPT_OK) << error_message(*client);
  }

  // establish() over a fresh socket pair.
  void establish_again(CRYPT_SESSION *server, CRYPT_SESSION *client) {
    // The sessions of the previous pair must be destroyed before this call, as their sockets are
    // closed here.
    for (int &fd : fds_) close(fd);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    establish(server, client);
  }

  TempDir dir_;
  // The certificate that the server presents, kept for comparing fingerprints and for use as a
  // trusted certificate.
  CRYPT_CERTIFICATE cert_ = 0;
  CRYPT_CONTEXT server_key_ = 0;
  int fds_[2] = {-1, -1};
};

TEST_F(SessionTest, DataFlowsBothWaysAndAQuietPeerGivesZeroBytes) {
  CRYPT_SESSION server, client;
  establish(&server, &client);
  int copied = -1;
  ASSERT_EQ(c.cryptPushData(client, "USER bob\r\n", 10, &copied), CRYPT_OK);
  EXPECT_EQ(copied, 10);
  // Pushed data is flushed before the peer is expected to see it.
  ASSERT_EQ(c.cryptFlushData(client), CRYPT_OK);
  char buffer[64];
  ASSERT_EQ(c.cryptPopData(server, buffer, sizeof buffer, &copied), CRYPT_OK);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(copied)), "USER bob\r\n");

  ASSERT_EQ(c.cryptPushData(server, "200 ok\r\n", 8, &copied), CRYPT_OK);
  ASSERT_EQ(c.cryptFlushData(server), CRYPT_OK);
  ASSERT_EQ(c.cryptPopData(client, buffer, sizeof buffer, &copied), CRYPT_OK);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(copied)), "200 ok\r\n");

  // Nothing more has arrived: with no read wait the answer is 0 bytes at once.
  c.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_READ_WAIT, 0);
  // Zero bytes with CRYPT_OK means that nothing is there yet. It does not mean the end of the
  // session, which is reported as CRYPT_ERROR_COMPLETE.
  ASSERT_EQ(c.cryptPopData(server, buffer, sizeof buffer, &copied), CRYPT_OK);
  EXPECT_EQ(copied, 0);
  c.cryptDestroySession(client);
  c.cryptDestroySession(server);
}

TEST_F(SessionTest, EstablishedSessionDescribesItsCipherAndPeer) {
  CRYPT_SESSION server, client;
  establish(&server, &client);
  EXPECT_EQ(text_attribute(client, CRYPT_CTXATTR_ALGO_NAME), "AES");
  EXPECT_EQ(text_attribute(client, CRYPT_CTXATTR_MODE_NAME), "GCM");
  int key_size = 0;
  EXPECT_EQ(c.cryptGetAttribute(client, CRYPT_CTXATTR_KEY_SIZE, &key_size), CRYPT_OK);
  // The size is in bytes: 32 * 8 = 256, so the cipher is AES-256 in GCM mode.
  EXPECT_EQ(key_size, 32);

  CRYPT_CERTIFICATE peer = 0, again = 0;
  ASSERT_EQ(c.cryptGetAttribute(client, CRYPT_SESSATTR_PEER_CERTIFICATE, &peer), CRYPT_OK);
  ASSERT_EQ(c.cryptGetAttribute(client, CRYPT_SESSATTR_PEER_CERTIFICATE, &again), CRYPT_OK);
  EXPECT_EQ(peer, again);  // one handle, owned by the session
  EXPECT_EQ(text_attribute(peer, CRYPT_CERTATTR_FINGERPRINT), text_attribute(cert_, CRYPT_CERTATTR_FINGERPRINT));
  int none = 0;
  // The client presented no certificate, so the server has no peer certificate to hand out.
  EXPECT_EQ(c.cryptGetAttribute(server, CRYPT_SESSATTR_PEER_CERTIFICATE, &none), CRYPT_ERROR_NOTFOUND);
  // The client goes first, so that the next line can check that the handle from it has died too. A
  // caller must not keep or destroy that handle itself.
  c.cryptDestroySession(client);
  EXPECT_EQ(c.cryptDestroyCert(peer), CRYPT_ERROR_PARAM1);  // went with the session
  c.cryptDestroySession(server);
}

TEST_F(SessionTest, APeerThatEndsTheSessionFailsReadsAndLaterWrites) {
  CRYPT_SESSION server, client;
  establish(&server, &client);
  c.cryptDestroySession(client);  // sends close notify
  char buffer[16];
  int copied = -1;
  // The read meets the close notify and not data. copied started at -1 and must come back as 0, so
  // a caller that looks at the count alone sees no bytes.
  int status = c.cryptPopData(server, buffer, sizeof buffer, &copied);
  failure f = details(server, status);
  EXPECT_EQ(f.status, CRYPT_ERROR_COMPLETE);
  EXPECT_EQ(f.type, CRYPT_ERRTYPE_PEER);
  EXPECT_EQ(f.message, "Peer ended the TLS session (close notify received).");
  EXPECT_EQ(copied, 0);
  // The end is remembered: writing and flushing fail with the same status as the read.
  EXPECT_EQ(c.cryptPushData(server, "x", 1, &copied), CRYPT_ERROR_COMPLETE);
  EXPECT_EQ(c.cryptFlushData(server), CRYPT_ERROR_COMPLETE);
  c.cryptDestroySession(server);
}

TEST_F(SessionTest, AConnectionLostWithoutTheSessionEndIsAReadError) {
  CRYPT_SESSION server, client;
  establish(&server, &client);
  // Ends the stream at the socket, beneath TLS, so the server sees the end of the data without a
  // close notify.
  shutdown(fds_[1], SHUT_WR);
  char buffer[16];
  int copied = 0;
  failure f = details(server, c.cryptPopData(server, buffer, sizeof buffer, &copied));
  // CRYPT_ERROR_READ and not CRYPT_ERROR_COMPLETE: a caller can thus tell a connection that was
  // cut off, perhaps in the middle of the data, from a session that was ended properly.
  EXPECT_EQ(f.status, CRYPT_ERROR_READ);
  EXPECT_TRUE(starts_with(f.message, "Peer closed the connection without ending the TLS session")) << f.message;
  c.cryptDestroySession(client);
  c.cryptDestroySession(server);
}

TEST_F(SessionTest, DataCallsNeedAnActiveSession) {
  // Has a socket but has not been activated, so there is no TLS session to carry data.
  CRYPT_SESSION session = make_session(CRYPT_SESSTYPE_TLS_CLIENT, fds_[1]);
  char buffer[4];
  // Starts at 5 to show that the refused read sets the count to 0.
  int copied = 5;
  EXPECT_EQ(c.cryptPopData(session, buffer, sizeof buffer, &copied), CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(c.cryptPushData(session, "x", 1, &copied), CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(c.cryptFlushData(session), CRYPT_ERROR_NOTINITED);
  c.cryptDestroySession(session);
}

TEST_F(SessionTest, ActivationNeedsASocketAndServersTakeNoServerName) {
  CRYPT_SESSION session = 0;
  ASSERT_EQ(c.cryptCreateSession(&session, CRYPT_UNUSED, CRYPT_SESSTYPE_TLS_SERVER), CRYPT_OK);
  // The private key is missing as well, but the socket is reported first.
  failure f = details(session, c.cryptSetAttribute(session, CRYPT_SESSATTR_ACTIVE, 1));
  EXPECT_EQ(f.status, CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(f.locus, CRYPT_SESSATTR_NETWORK_SOCKET);
  EXPECT_EQ(f.type, CRYPT_ERRTYPE_ATTR_ABSENT);
  // A server name is what a client expects to find in the certificate; a server session refuses
  // the attribute.
  EXPECT_EQ(c.cryptSetAttributeString(session, CRYPT_SESSATTR_SERVER_NAME, "x", 1), CRYPT_ERROR_PARAM2);
  // A key without a certificate to present is refused when it is set.
  CRYPT_CONTEXT bare = 0;
  // This key is generated in memory and does not come from a keyset, so no certificate is attached
  // to it.
  ASSERT_EQ(c.cryptCreateContext(&bare, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  ASSERT_EQ(c.cryptGenerateKey(bare), CRYPT_OK);
  f = details(session, c.cryptSetAttribute(session, CRYPT_SESSATTR_PRIVATE_KEY, bare));
  EXPECT_EQ(f.status, CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(f.locus, CRYPT_SESSATTR_PRIVATE_KEY);
  // Zero names no object, so the value itself is refused, unlike the real key above that merely
  // lacked a certificate.
  EXPECT_EQ(c.cryptSetAttribute(session, CRYPT_SESSATTR_PRIVATE_KEY, 0), CRYPT_ERROR_PARAM3);
  c.cryptDestroyContext(bare);
  c.cryptDestroySession(session);
}

// The socket is examined when it is set, not at activation, so the caller learns of a bad one at
// once. The table has one descriptor for each reason: not a socket, the wrong type, not connected,
// not open.
TEST_F(SessionTest, UnusableSocketsAreRefusedWithTheReason) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  struct {
    int fd;
    const char *message_start;
  } cases[] = {
      {pipe_fds[0], "is not a usable socket: Socket operation on non-socket"},
      {udp, "is not a stream socket; TLS needs a TCP connection"},
      {unconnected, "is not connected: Transport endpoint is not connected"},
      {-5, "is not a usable socket: Bad file descriptor"},
  };
  for (const auto &one : cases) {
    CRYPT_SESSION session = 0;
    ASSERT_EQ(c.cryptCreateSession(&session, CRYPT_UNUSED, CRYPT_SESSTYPE_TLS_CLIENT), CRYPT_OK);
    failure f = details(session, c.cryptSetAttribute(session, CRYPT_SESSATTR_NETWORK_SOCKET, one.fd));
    EXPECT_EQ(f.status, CRYPT_ERROR_PARAM3) << one.fd;
    EXPECT_EQ(f.locus, CRYPT_SESSATTR_NETWORK_SOCKET);
    EXPECT_EQ(f.type, CRYPT_ERRTYPE_ATTR_VALUE);
    // The message names the descriptor. For -5 it reads "Socket -5 is not a usable socket: Bad
    // file descriptor."
    EXPECT_EQ(f.message, "Socket " + std::to_string(one.fd) + " " + one.message_start + ".");
    c.cryptDestroySession(session);
  }
  // The refused sessions did not take the descriptors over, so the test closes them.
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(udp);
  close(unconnected);
}

TEST_F(SessionTest, AServerWithoutAKeySaysSoAndTheClientHearsARefusal) {
  CRYPT_SESSION server = make_session(CRYPT_SESSTYPE_TLS_SERVER, fds_[0]);
  CRYPT_SESSION client = make_session(CRYPT_SESSTYPE_TLS_CLIENT, fds_[1]);
  // With verification off, the client's failure can come only from the server's side.
  c.cryptSetAttribute(client, CRYPT_SESSATTR_VERIFY_PEER, 0);
  auto statuses = activate(server, client);
  failure f = details(server, statuses.first);
  // The two ends report different things: the server names the attribute it lacks, while the
  // client only knows that its peer sent an alert.
  EXPECT_EQ(f.status, CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(f.locus, CRYPT_SESSATTR_PRIVATE_KEY);
  EXPECT_TRUE(starts_with(f.message, "No private key for this server session")) << f.message;
  f = details(client, statuses.second);
  EXPECT_EQ(f.status, CRYPT_ERROR_PERMISSION);
  EXPECT_EQ(f.message, "Peer refused the handshake: handshake failure alert.");
  c.cryptDestroySession(client);
  c.cryptDestroySession(server);
}

TEST_F(SessionTest, AClientChecksTheServersCertificateUnlessToldNotTo) {
  std::string trust_file = dir_.file("trusted.pem");
  char pem[8192];
  int pem_length = 0;
  // The certificate is self-signed, so putting it into the trust file is enough to make it
  // acceptable.
  ASSERT_EQ(c.cryptExportCert(pem, sizeof pem, &pem_length, CRYPT_CERTFORMAT_PEM, cert_), CRYPT_OK);
  ASSERT_TRUE(halvern_test::write_file(trust_file, std::string(pem, static_cast<size_t>(pem_length))));

  // The first case has the right name but no trust, the second has trust but the wrong name, and
  // the third has both. Only the third may connect.
  struct {
    const char *trust;  // SSL_CERT_FILE, or null for the system's store
    const char *name;
    int status;
    const char *message_start;
  } cases[] = {
      {nullptr, "keyset.example", CRYPT_ERROR_INVALID, "Server certificate rejected: self-signed certificate."},
      {trust_file.c_str(), "wrong.example", CRYPT_ERROR_INVALID, "Server certificate rejected: hostname mismatch."},
      {trust_file.c_str(), "keyset.example", CRYPT_OK, ""},
  };
  for (const auto &one : cases) {
    // Set or cleared for each case before its sessions are made, so no case inherits the trust of
    // the one before.
    if (one.trust)
      setenv("SSL_CERT_FILE", one.trust, 1);
    else
      unsetenv("SSL_CERT_FILE");
    // A handshake that failed leaves its socket pair shut down, so each case gets a fresh one.
    for (int &fd : fds_) close(fd);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    CRYPT_SESSION server = make_session(CRYPT_SESSTYPE_TLS_SERVER, fds_[0]);
    c.cryptSetAttribute(server, CRYPT_SESSATTR_PRIVATE_KEY, server_key_);
    CRYPT_SESSION client = make_session(CRYPT_SESSTYPE_TLS_CLIENT, fds_[1]);
    c.cryptSetAttributeString(client, CRYPT_SESSATTR_SERVER_NAME, one.name, static_cast<int>(strlen(one.name)));
    // Only the client's status matters here. activate shuts the client's end down after a failure,
    // so the server thread comes to an end too.
    failure f = details(client, activate(server, client).second);
    EXPECT_EQ(f.status, one.status) << one.name << ": " << f.message;
    if (one.status != CRYPT_OK) {
      EXPECT_EQ(f.locus, CRYPT_SESSATTR_PEER_CERTIFICATE);
      EXPECT_TRUE(starts_with(f.message, one.message_start)) << f.message;
    }
    c.cryptDestroySession(client);
    c.cryptDestroySession(server);
  }
  // The environment belongs to the whole process, and the trust file lies in this test's own
  // directory, so later tests must not see the variable.
  unsetenv("SSL_CERT_FILE");
}

// The attribute CRYPT_SESSATTR_VERIFY_PEER is not set here, so verification is on by default. No
// server answers at the other end: the refusal has to come before any handshake.
TEST_F(SessionTest, AVerifyingClientNeedsAServerName) {
  CRYPT_SESSION client = make_session(CRYPT_SESSTYPE_TLS_CLIENT, fds_[1]);
  failure f = details(client, c.cryptSetAttribute(client, CRYPT_SESSATTR_ACTIVE, 1));
  EXPECT_EQ(f.status, CRYPT_ERROR_NOTINITED);
  EXPECT_EQ(f.locus, CRYPT_SESSATTR_SERVER_NAME);
  c.cryptDestroySession(client);
}

TEST_F(SessionTest, APeerThatSpeaksNoTlsIsNamedAsSuch) {
  CRYPT_SESSION client = make_session(CRYPT_SESSTYPE_TLS_CLIENT, fds_[1]);
  c.cryptSetAttribute(client, CRYPT_SESSATTR_VERIFY_PEER, 0);
  const char banner[] = "220 mail.example ESMTP ready\r\n";
  // The banner is waiting in the socket before the client starts, so no second thread is needed.
  // The length leaves out the terminating zero.
  ASSERT_EQ(write(fds_[0], banner, sizeof banner - 1), static_cast<ssize_t>(sizeof banner - 1));
  failure f = details(client, c.cryptSetAttribute(client, CRYPT_SESSATTR_ACTIVE, 1));
  EXPECT_EQ(f.status, CRYPT_ERROR_BADDATA);
  EXPECT_EQ(f.type, CRYPT_ERRTYPE_PEER);
  // The client takes the first bytes of the plain text for a TLS record header, which is where the
  // wrong version number comes from.
  EXPECT_EQ(f.message, "Peer does not speak TLS (wrong version number). Check that the port serves TLS.");
  c.cryptDestroySession(client);
}

TEST_F(SessionTest, SessionsOfOneKeyShareOneContextThatOutlivesTheKeysHandle) {
  // The counts cover the whole library, so the test compares them with their values at the start
  // and not with fixed numbers.
  const int contexts_before = live(CRYPT_OPTION_LIVE_TLS_CONTEXTS);
  const int keys_before = live(CRYPT_OPTION_LIVE_KEYS);
  ASSERT_GE(contexts_before, 0);
  ASSERT_GE(keys_before, 1);  // the fixture's server key
  for (int round = 0; round < 4; ++round) {
    CRYPT_SESSION server, client;
    establish_again(&server, &client);
    EXPECT_TRUE(exchange_byte(server, client)) << "round " << round;
    c.cryptDestroySession(client);
    c.cryptDestroySession(server);
    // One context for the key and one that the clients share, made by the
    // first round and kept: no round makes or frees one of its own.
    EXPECT_EQ(live(CRYPT_OPTION_LIVE_TLS_CONTEXTS), contexts_before + 2) << "round " << round;
  }

  // The key's handle goes (as a reload drops the key it replaces) while a
  // session made with it still runs: the session goes on, and the key and
  // its context go with that session.
  CRYPT_SESSION server, client;
  establish_again(&server, &client);
  // Destroying the handle gives up only the caller's hold on the key. With counts of 1 key and 0
  // contexts at the start, there are still 1 key and 2 contexts here; once the server session ends
  // there are 0 keys and 1 context.
  ASSERT_EQ(c.cryptDestroyContext(server_key_), CRYPT_OK);
  EXPECT_EQ(live(CRYPT_OPTION_LIVE_KEYS), keys_before);
  EXPECT_TRUE(exchange_byte(server, client));
  c.cryptDestroySession(server);
  EXPECT_EQ(live(CRYPT_OPTION_LIVE_KEYS), keys_before - 1);
  EXPECT_EQ(live(CRYPT_OPTION_LIVE_TLS_CONTEXTS), contexts_before + 1);  // the clients' one stays
  c.cryptDestroySession(client);
  // The live counts can be read but not set.
  EXPECT_EQ(c.cryptSetAttribute(CRYPT_UNUSED, CRYPT_OPTION_LIVE_KEYS, 0), CRYPT_ERROR_PERMISSION);
}

TEST_F(SessionTest, TicketOptionsTakeTheirRangeAndNothingElse) {
  struct {
    int option, value, status;
  } cases[] = {
      {CRYPT_OPTION_SESSION_TICKETS, 0, CRYPT_OK},          {CRYPT_OPTION_SESSION_TICKETS, 1, CRYPT_OK},
      {CRYPT_OPTION_SESSION_TICKETS, 2, CRYPT_ERROR_PARAM3}, {CRYPT_OPTION_TICKET_KEY_LIFETIME, 1, CRYPT_OK},
      {CRYPT_OPTION_TICKET_KEY_LIFETIME, 86400, CRYPT_OK},   {CRYPT_OPTION_TICKET_KEY_LIFETIME, 0, CRYPT_ERROR_PARAM3},
      {CRYPT_OPTION_TICKET_KEY_LIFETIME, 86401, CRYPT_ERROR_PARAM3},
  };
  for (const auto &one : cases) {
    // The value before the call is kept to show that a refused one changes nothing. After 86400 is
    // accepted, both 0 and 86401 are refused and the option still reads 86400.
    int before = live(one.option);
    EXPECT_EQ(c.cryptSetAttribute(CRYPT_UNUSED, one.option, one.value), one.status) << one.option << "=" << one.value;
    EXPECT_EQ(live(one.option), one.status == CRYPT_OK ? one.value : before) << one.option << "=" << one.value;
  }
}

// Runs 16 workers with 6 handshakes each, so 96 pairs must be established. Each worker has its own
// sockets and sessions and shares only server_key_, which puts the load on making and using that
// key's context from many threads.
TEST_F(SessionTest, ManyThreadsHandshakeAtOnceOnOneKey) {
  constexpr int workers = 16;
  constexpr int rounds = 6;
  const int contexts_before = live(CRYPT_OPTION_LIVE_TLS_CONTEXTS);
  std::atomic<int> established{0};
  // One slot for each worker, sized before the threads start. No two threads write the same
  // string, so no lock is needed; the shared counter is atomic.
  std::vector<std::string> failures(workers);
  auto work = [&](int worker) {
    for (int round = 0; round < rounds; ++round) {
      int fds[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        failures[worker] = "no socket pair";
        return;
      }
      CRYPT_SESSION server = 0, client = 0;
      c.cryptCreateSession(&server, CRYPT_UNUSED, CRYPT_SESSTYPE_TLS_SERVER);
      c.cryptSetAttribute(server, CRYPT_SESSATTR_NETWORK_SOCKET, fds[0]);
      c.cryptSetAttribute(server, CRYPT_SESSATTR_PRIVATE_KEY, server_key_);
      c.cryptCreateSession(&client, CRYPT_UNUSED, CRYPT_SESSTYPE_TLS_CLIENT);
      c.cryptSetAttribute(client, CRYPT_SESSATTR_NETWORK_SOCKET, fds[1]);
      c.cryptSetAttribute(client, CRYPT_SESSATTR_VERIFY_PEER, 0);
      int server_status = 0;
      // Each handshake needs a second thread for its server end, so up to 32 threads are in the
      // library at the same time.
      std::thread server_side([&] { server_status = c.cryptSetAttribute(server, CRYPT_SESSATTR_ACTIVE, 1); });
      int client_status = c.cryptSetAttribute(client, CRYPT_SESSATTR_ACTIVE, 1);
      // Without this, a server still waiting for the failed client would keep the join below from
      // returning.
      if (client_status != CRYPT_OK) shutdown(fds[1], SHUT_RDWR);
      server_side.join();
      if (server_status == CRYPT_OK && client_status == CRYPT_OK && exchange_byte(server, client))
        established.fetch_add(1);
      else if (failures[worker].empty())
        failures[worker] = error_message(server) + " / " + error_message(client);
      c.cryptDestroySession(client);
      c.cryptDestroySession(server);
      close(fds[0]);
      close(fds[1]);
    }
  };
  std::vector<std::thread> threads;
  for (int worker = 0; worker < workers; ++worker) threads.emplace_back(work, worker);
  // The results are read after the joins, when no worker can still be writing to them.
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(established.load(), workers * rounds);
  for (const std::string &failure : failures) EXPECT_EQ(failure, "");
  // However many sessions ran at once, the key got one context.
  EXPECT_EQ(live(CRYPT_OPTION_LIVE_TLS_CONTEXTS), contexts_before + 2);
}

}  // namespace
