// STATIC: labels and frames. Text and font are all there is to them.
#include "user_internal.h"

namespace hwin32::user {

LRESULT CALLBACK static_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace hwin32::user
