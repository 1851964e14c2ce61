// Critical sections: a recursive pthread mutex kept in the opaque storage.
#include <pthread.h>

#include "win32.h"

// Each call works on a pthread mutex placed directly in the caller's section, so the section must
// stay at one address from InitializeCriticalSection to DeleteCriticalSection.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "the mutex must fit the section");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "the section must align the mutex");

namespace {
pthread_mutex_t *mutex_of(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t *>(cs->opaque); }
}  // namespace

WIN32_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Lets the owning thread enter again without deadlocking; each entry then needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex_of(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}

WIN32_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(mutex_of(cs)); }

WIN32_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  // Never waits: a mutex held by another thread gives EBUSY, hence FALSE.
  return pthread_mutex_trylock(mutex_of(cs)) == 0 ? TRUE : FALSE;
}

WIN32_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(mutex_of(cs)); }

WIN32_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(mutex_of(cs)); }
