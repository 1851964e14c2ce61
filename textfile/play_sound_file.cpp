#include "textfile/file_wrappers.h"
#include "win32.h"

namespace {
// A file name, played as the application's sound, asynchronously.
constexpr DWORD sound_file_flags = SND_FILENAME | SND_APPLICATION | SND_ASYNC;  // 0x20081
static_assert(sound_file_flags == 0x20081);
}  // namespace

int play_sound_file(const char *name) {
  if (!name || name[0] == '\0') return -1;
  if (crt_access(name, 0) != 0) return -1;  // any kind of entry will do
  PlaySoundA(name, nullptr, sound_file_flags);
  return 1;
}
