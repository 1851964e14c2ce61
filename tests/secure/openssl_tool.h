// OpenSSL's own command-line tool as the peer of the loopback tests
// (s_client, s_server) and as the maker of their certificates. Every wait
// is bounded; a process still running at the end is killed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace secure_test {

class OpensslProcess {
 public:
  // Starts `openssl ARGS...` with pipes for standard input and for standard
  // output and error together.
  explicit OpensslProcess(const std::vector<std::string> &args);
  ~OpensslProcess();
  OpensslProcess(const OpensslProcess &) = delete;
  OpensslProcess &operator=(const OpensslProcess &) = delete;

  bool running() const { return pid_ > 0 && !exited_; }
  bool send(const std::string &text);
  // Waits up to wait_ms until the output holds text; true when it does.
  bool wait_output(const std::string &text, int wait_ms = 10000);
  // Everything read so far (reads what is waiting first).
  const std::string &output();
  // The exit status, -1 after a signal, -2 when it did not end in wait_ms.
  int wait_exit(int wait_ms = 10000);
  void kill_now();

 private:
  void read_available(int wait_ms);
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
};

// Runs `openssl ARGS...` to its end (at most 60 s); the exit status, with
// the output in *output when given.
int run_openssl(const std::vector<std::string> &args, std::string *output = nullptr);

// Makes a self-signed EC certificate and key (PEM files) with the subject
// text ("/CN=x", "/" for an empty one) and, when not empty, the subject
// alternative names ("IP:127.0.0.1,DNS:localhost"), valid for two days.
bool make_certificate(const std::string &cert_file, const std::string &key_file, const std::string &subject,
                      const std::string &alt_names = "");
// The SHA-1 fingerprint of a PEM certificate as upper-case hex without colons.
std::string sha1_fingerprint(const std::string &cert_file);

// A loopback TCP port nobody listens on just now.
int free_loopback_port();
// An "openssl s_server" on a free loopback port with the certificate,
// waiting until it accepts; port() is 0 when it never did.
class OpensslServer {
 public:
  OpensslServer(const std::string &cert_file, const std::string &key_file,
                const std::vector<std::string> &extra = {});
  int port() const { return port_; }
  OpensslProcess &process() { return *process_; }

 private:
  int port_ = 0;
  std::unique_ptr<OpensslProcess> process_;
};

}  // namespace secure_test
