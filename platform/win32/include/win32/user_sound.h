// Sounds: the stand-in has no audio device and plays nothing, but answers
// as the platform would and counts what was asked (see drive.h).
#pragma once

#include "types.h"

#define MB_DEFAULT_BEEP 0xFFFFFFFFu
#define SND_SYNC 0x00000000
#define SND_ASYNC 0x00000001
#define SND_NODEFAULT 0x00000002
#define SND_PURGE 0x00000040
#define SND_APPLICATION 0x00000080
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000

// Answers TRUE; counted by win32_beep_count.
WIN32_API BOOL WINAPI MessageBeep(UINT type);
// With SND_FILENAME: TRUE when the file exists (nothing is played), FALSE
// for a missing file. A null sound (stop playing) answers TRUE. Every call
// is counted and the last one kept (win32_last_sound).
WIN32_API BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
