// crt_beginthread: a detached thread with the stack size asked for.
#include <climits>
#include <new>
#include <pthread.h>

#include "win32.h"

namespace {

struct thread_start {
  crt_thread_start start;
  void *argument;
};

void *run(void *raw) {
  thread_start launch = *static_cast<thread_start *>(raw);
  delete static_cast<thread_start *>(raw);
  launch.start(launch.argument);
  return nullptr;
}

size_t stack_bytes(unsigned int asked) {
  size_t bytes = asked;
#ifdef HALVERN_SANITIZE
  // Sanitizers keep their own frames and shadow on the thread's stack.
  bytes *= 8;
  if (bytes < (1u << 20)) bytes = 1u << 20;
#endif
  if (bytes < static_cast<size_t>(PTHREAD_STACK_MIN)) bytes = PTHREAD_STACK_MIN;
  return bytes;
}

}  // namespace

WIN32_API uintptr_t crt_beginthread(crt_thread_start start, unsigned int stack_size, void *argument) {
  if (!start) return static_cast<uintptr_t>(-1);
  auto *launch = new (std::nothrow) thread_start{start, argument};
  if (!launch) return static_cast<uintptr_t>(-1);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) pthread_attr_setstacksize(&attr, stack_bytes(stack_size));
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run, launch);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete launch;
    return static_cast<uintptr_t>(-1);
  }
  // The thread is detached: the value names it only while it runs.
  return static_cast<uintptr_t>(thread);
}
