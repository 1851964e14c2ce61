/*
 * Runs the openssl command as a child process over two pipes, and uses that to make certificates,
 * read fingerprints and start servers. Output gathers in one buffer whenever a wait or output()
 * drains the non-blocking pipe. The exit is recorded once, after which the process is neither
 * signalled nor waited for again. OpensslServer publishes its port only after the server has
 * reported that it accepts.
 */
#include "openssl_tool.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace secure_test {

namespace {

using clock = std::chrono::steady_clock;

// A deadline already past gives 0, which callers take as expired; a negative number would make
// poll wait without limit.
int remaining(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

OpensslProcess::OpensslProcess(const std::vector<std::string> &args) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children, which would otherwise hold a pipe open
  // and hide its end of file. The copies dup2 makes in the child do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  // The pointers refer to the strings in args. The list is built before the fork, so the child has
  // nothing to allocate before it calls execvp.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("openssl"));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execvp("openssl", argv.data());
    // Reached only when execvp fails. 127 is the shell's status for a command not found, and _exit
    // skips the parent's exit handlers and buffered output.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  // Writing to a child that has gone then fails with an error instead of ending the test program.
  // The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
}

OpensslProcess::~OpensslProcess() {
  kill_now();
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
}

bool OpensslProcess::send(const std::string &text) {
  return in_fd_ >= 0 && write(in_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void OpensslProcess::read_available(int wait_ms) {
  if (out_fd_ < 0) return;
  pollfd entry{out_fd_, POLLIN, 0};
  if (poll(&entry, 1, wait_ms) <= 0) return;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out_fd_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<size_t>(got));
}

bool OpensslProcess::wait_output(const std::string &text, int wait_ms) {
  auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (output_.find(text) != std::string::npos) return true;
    int left = remaining(deadline);
    if (left == 0) return false;
    // Waits in slices of at most 100 ms and searches again after each: with 250 ms left, 100, 100
    // and then about 50.
    read_available(left < 100 ? left : 100);
  }
}

const std::string &OpensslProcess::output() {
  read_available(0);
  return output_;
}

int OpensslProcess::wait_exit(int wait_ms) {
  auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  while (pid_ > 0 && !exited_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (remaining(deadline) == 0) return -2;
    // Reading while waiting keeps the child from blocking on a full pipe, and the 20 ms limit
    // paces the loop.
    read_available(20);
  }
  read_available(0);
  return status_;
}

void OpensslProcess::kill_now() {
  // A process already reaped must not be signalled, because its number may belong to another by
  // now.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    status_ = -1;
  }
}

int run_openssl(const std::vector<std::string> &args, std::string *output) {
  OpensslProcess process(args);
  process.send("");
  int status = process.wait_exit(60000);
  if (output) *output = process.output();
  return status;
}

bool make_certificate(const std::string &cert_file, const std::string &key_file, const std::string &subject,
                      const std::string &alt_names) {
  std::vector<std::string> args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key_file, "-out", cert_file, "-days", "2", "-subj", subject};
  if (!alt_names.empty()) {
    args.push_back("-addext");
    args.push_back("subjectAltName=" + alt_names);
  }
  return run_openssl(args) == 0;
}

std::string sha1_fingerprint(const std::string &cert_file) {
  std::string output;
  if (run_openssl({"x509", "-in", cert_file, "-noout", "-fingerprint", "-sha1"}, &output) != 0) return "";
  std::string digits;
  // Starts after the equals sign, since letters of the label before it, such as the F of
  // Fingerprint, would pass as hex digits.
  size_t start = output.find('=');
  if (start == std::string::npos) return "";
  for (size_t i = start + 1; i < output.size(); ++i)
    if (isxdigit(static_cast<unsigned char>(output[i]))) digits += static_cast<char>(toupper(output[i]));
  return digits;
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0, so the kernel picks a free one and getsockname tells which.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

OpensslServer::OpensslServer(const std::string &cert_file, const std::string &key_file,
                             const std::vector<std::string> &extra) {
  // The port is chosen before the server binds it; another process may
  // take it in between, so try a few.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    int port = free_loopback_port();
    std::vector<std::string> args = {"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert_file,
                                     "-key", key_file, "-naccept", "1"};
    // The extra arguments come last, so an option given again there, such as -naccept, overrides
    // the one above.
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<OpensslProcess>(args);
    if (process_->wait_output("ACCEPT", 10000)) port_ = port;
  }
}

}  // namespace secure_test
