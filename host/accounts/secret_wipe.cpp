#include "host/accounts/secret_wipe.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/fd_io.h"

void secret_wipe(std::string &text) {
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

namespace {

// One mapping of /proc/self/maps that may hold copies: private and
// writable.
struct region {
  uintptr_t start;
  uintptr_t end;
};

// Anonymous memory of its own, out of the heap that is searched.
char *own_memory(size_t size) {
  void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped);
}

// The private writable mappings listed in text (the map's lines) into
// regions (room for capacity); their count.
int private_writable_regions(char *text, region *regions, int capacity) {
  int count = 0;
  for (char *line = text; *line && count < capacity;) {
    char *next = std::strchr(line, '\n');
    if (next) *next = '\0';
    unsigned long start = 0, end = 0;
    char permissions[5] = "";
    if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) == 3 && permissions[0] == 'r' &&
        permissions[1] == 'w' && permissions[3] == 'p' && end - start <= secret_scrub_largest_region)
      regions[count++] = {start, end};
    if (!next) break;
    line = next + 1;
  }
  return count;
}

// Clears every copy of needle (length bytes, the first not zero) in
// [at, at + size); their count. Freed blocks are searched on purpose, so
// neither this search nor its writes may be checked by a sanitizer (which
// would take them for uses after free), nor go through the library's
// routines that a sanitizer intercepts.
__attribute__((no_sanitize("address", "thread"))) int clear_copies(char *at, size_t size, const char *needle,
                                                                   size_t length) {
  int cleared = 0;
  for (size_t i = 0; i + length <= size; ++i) {
    if (at[i] != needle[0]) continue;
    size_t same = 1;
    while (same < length && at[i + same] == needle[same]) ++same;
    if (same < length) continue;
    volatile char *copy = at + i;
    for (size_t k = 0; k < length; ++k) copy[k] = 0;
    ++cleared;
    i += length - 1;
  }
  return cleared;
}

}  // namespace

int secret_scrub_memory(const std::vector<std::string> &secrets) {
  constexpr int most_secrets = 8;
  size_t lengths[most_secrets] = {};
  size_t offsets[most_secrets] = {};
  int kept = 0;
  size_t total = 0;
  // A secret with a zero byte in it is one already cleared: no text holds
  // it, and a search for zeros would find the whole of memory.
  const auto searched = [](const std::string &s) {
    return s.size() >= secret_scrub_min_length && s.find('\0') == std::string::npos;
  };
  for (const std::string &s : secrets)
    if (searched(s) && kept < most_secrets) {
      offsets[kept] = total;
      lengths[kept++] = s.size();
      total += s.size();
    }
  if (kept == 0) return 0;
  // The secrets in a mapping of their own, made read-only before the map
  // is read: it is then no private writable mapping, and never searched.
  char *needles = own_memory(total);
  if (!needles) return -1;
  kept = 0;
  for (const std::string &s : secrets)
    if (searched(s) && kept < most_secrets) std::memcpy(needles + offsets[kept++], s.data(), s.size());
  if (mprotect(needles, total, PROT_READ) != 0) {  // still writable, it would be searched and cleared itself
    munmap(needles, total);
    return -1;
  }
  // The map's text stays mapped through the search: the map lists it (or
  // the mapping it joined), so it must still be there to be read.
  constexpr size_t map_room = 1 << 20;  // a host's map is a few hundred lines
  char *map = own_memory(map_room);
  const int fd = map ? open("/proc/self/maps", O_RDONLY | O_CLOEXEC) : -1;
  size_t got = 0;
  const int error = fd < 0 ? EBADF : fd_read_full(fd, map, map_room - 1, &got);
  if (fd >= 0) close(fd);
  int cleared = -1;
  if (!error) {
    map[got] = '\0';
    constexpr int most_regions = 4096;
    static region regions[most_regions];  // in the program's data, not the heap
    const int count = private_writable_regions(map, regions, most_regions);
    cleared = 0;
    for (int r = 0; r < count; ++r) {
      char *at = reinterpret_cast<char *>(regions[r].start);
      const size_t size = regions[r].end - regions[r].start;
      for (int k = 0; k < kept; ++k) cleared += clear_copies(at, size, needles + offsets[k], lengths[k]);
    }
  }
  if (map) munmap(map, map_room);
  munmap(needles, total);  // given back to the system, which clears it before any reuse
  return cleared;
}
