// Reading a text or binary attribute through the cryptlib entry table into
// a buffer of the caller's size, whatever length the library reports.
#pragma once

#include <cstdint>

#include "win32.h"

// Copies at most size bytes of the attribute's value into out. The count
// copied; -1 when the library delivers nothing (or lacks the entry).
int32_t attribute_bytes(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, void *out, int32_t size);
// The value as text: at most size - 1 characters and a zero. The length;
// -1 (and an empty text) when nothing was delivered.
int32_t attribute_text(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, char *text, int32_t size);
