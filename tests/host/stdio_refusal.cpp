// Preloaded (LD_PRELOAD) into a host under test: a file named by the
// environment variable HALVERN_TEST_NO_STDIO cannot be opened through
// stdio (EACCES), so a test sees whether the host reads that file without
// a stdio buffer. Every other file opens as usual.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char *path) {
  const char *name = std::getenv("HALVERN_TEST_NO_STDIO");
  return name && path && std::strcmp(name, path) == 0;
}

using open_fn = void *(*)(const char *, const char *);

void *open_or_refuse(const char *entry, const char *path, const char *mode) {
  if (refused(path)) {
    errno = EACCES;
    return nullptr;
  }
  auto next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, entry));
  return next ? next(path, mode) : nullptr;
}

}  // namespace

// Declared without <cstdio>: only the symbols matter here.
extern "C" __attribute__((visibility("default"))) void *fopen(const char *path, const char *mode) { return open_or_refuse("fopen", path, mode); }
extern "C" __attribute__((visibility("default"))) void *fopen64(const char *path, const char *mode) { return open_or_refuse("fopen64", path, mode); }
