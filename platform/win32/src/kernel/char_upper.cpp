// CharUpperA in its two forms: a text upper-cased in place, or one
// character passed in place of the pointer.
#include <cctype>

#include "win32.h"

WIN32_API LPSTR WINAPI CharUpperA(LPSTR text) {
  if (IS_INTRESOURCE(text)) {
    auto c = static_cast<unsigned char>(reinterpret_cast<UINT_PTR>(text) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(std::toupper(c))));
  }
  for (char *p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}
