// The ceiling for this machine: a thread-per-connection server that sends
// the PopPass greeting and answers QUIT, nothing else.
//   halvern-minimal-server PORT HOST_NAME
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set in main before the first thread starts and only read afterwards, so the threads need no
// lock.
std::string greeting;

void *serve(void *arg) {
  // The descriptor travels inside the pointer value itself, so there is no argument block to
  // allocate or free; this thread closes it.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  if (::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(greeting.size())) {
    std::string pending;
    char buffer[512];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      pending.append(buffer, static_cast<size_t>(n));
      // A line may arrive in pieces: "QU" and then "IT\r\n" are gathered here until a newline is
      // present.
      if (pending.find('\n') == std::string::npos) continue;
      if (pending.rfind("QUIT", 0) == 0) {
        static const char bye[] = "200 Au revoir.\r\n";
        ::send(fd, bye, sizeof bye - 1, MSG_NOSIGNAL);
        break;
      }
      // Other input gets no reply and is dropped, so the next line is again matched from the start
      // of the buffer.
      pending.clear();
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvern-minimal-server PORT HOST_NAME\n");
    return 2;
  }
  greeting = std::string("200 ") + argv[2] + " HalvernW PopPass server ready.\r\n";
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener, SOMAXCONN) != 0) {
    std::perror("halvern-minimal-server: listen");
    return 1;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // No one joins these threads, so they are detached to give back their resources when they end.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // 64 KiB of stack is enough for the 512-byte buffer and keeps the cost of each connection low.
  pthread_attr_setstacksize(&attributes, 65536);
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pthread_t thread;
    // Once the thread starts it owns the descriptor; only when creation fails must it be closed
    // here.
    if (pthread_create(&thread, &attributes, serve, reinterpret_cast<void *>(static_cast<intptr_t>(fd))) != 0)
      ::close(fd);
  }
}
