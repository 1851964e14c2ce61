// MessageBeep and PlaySoundA: nothing is played; calls are counted.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "user_internal.h"

namespace {

std::atomic<int> beeps{0};

struct sound_record {
  std::mutex lock;
  std::string name;
  DWORD flags = 0;
  int count = 0;
};

// Allocated once and never freed, so a thread still calling PlaySoundA while the process exits
// finds a live mutex.
sound_record &last_sound() {
  static sound_record *record = new sound_record;
  return *record;
}

}  // namespace

WIN32_API BOOL WINAPI MessageBeep(UINT) {
  ++beeps;
  return TRUE;
}

// The request is recorded before its outcome is decided, so stop requests and failed ones raise
// the count too.
WIN32_API BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  sound_record &record = last_sound();
  {
    std::lock_guard<std::mutex> guard(record.lock);
    // A resource id packed into the pointer cannot be read as a string; it is recorded as an empty
    // name, just like null.
    record.name = sound && !IS_INTRESOURCE(sound) ? sound : "";
    record.flags = flags;
    ++record.count;
  }
  if (!sound) return TRUE;  // stop whatever plays: nothing does
  if (flags & SND_FILENAME) {
    // The id test must come first, or an integer would be read as a path.
    if (IS_INTRESOURCE(sound) || GetFileAttributesA(sound) == INVALID_FILE_ATTRIBUTES) return FALSE;
    return TRUE;
  }
  // Aliases and resources: the default sound would play, which is silence here.
  return (flags & SND_NODEFAULT) ? FALSE : TRUE;
}

WIN32_API int win32_beep_count(void) { return beeps.load(); }

WIN32_API int win32_sound_count(void) {
  sound_record &record = last_sound();
  std::lock_guard<std::mutex> guard(record.lock);
  return record.count;
}

WIN32_API void win32_last_sound(char *name, size_t size, DWORD *flags) {
  sound_record &record = last_sound();
  std::lock_guard<std::mutex> guard(record.lock);
  if (name && size) {
    // One byte is kept for the terminator: with size 4, "alarm" comes back as "ala".
    size_t n = record.name.size() < size - 1 ? record.name.size() : size - 1;
    std::memcpy(name, record.name.data(), n);
    name[n] = '\0';
  }
  if (flags) *flags = record.flags;
}
