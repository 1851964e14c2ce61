// TEST HOOKS ONLY. These change what the kernel reports so that tests can
// reach situations that the real clock gives only rarely; no module or
// stand-in code calls them.
#pragma once

#include "types.h"
#include "kernel.h"

// Adds offset (modulo 2^32) to every later GetTickCount; 0 restores it.
WIN32_API void win32_debug_set_tick_offset(DWORD offset);
// Chooses the offset so that GetTickCount answers now at this moment (and
// counts on from there), e.g. 0xFFFFF000 just before the wrap.
WIN32_API void win32_debug_set_tick_count(DWORD now);
// Fixes the local time that GetLocalTime, crt_localtime_now and
// crt_ctime_now answer (the weekday is computed from the date); null
// returns to the real clock.
WIN32_API void win32_debug_set_local_time(const SYSTEMTIME *st);
