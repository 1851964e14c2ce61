// Dialog units: a quarter of the font's character width horizontally, an
// eighth of its cell height vertically.
#include "user_internal.h"

using namespace hwin32::user;

namespace hwin32::user {

// Converts dialog units to pixels, for create_dialog with the font's metrics and for MapDialogRect
// with the base units kept in the record. Results are rounded to nearest, halves away from zero:
// with base_x 6, 7 units give (42 + 2) / 4 = 11 and -7 give -11.
int dialog_x_to_pixels(int units, int base_x) { return (units * base_x + (units >= 0 ? 2 : -2)) / 4; }

int dialog_y_to_pixels(int units, int base_y) { return (units * base_y + (units >= 0 ? 4 : -4)) / 8; }

}  // namespace hwin32::user

WIN32_API LONG WINAPI GetDialogBaseUnits(void) {
  font_metrics system = metrics_for_height(0);
  return MAKELONG(system.char_width, system.height);
}

WIN32_API BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(dialog);
  if (!record || !record->is_dialog || !rect) return FALSE;
  // Edges are rounded one by one, so a mapped width can differ by a pixel from the converted
  // width.
  rect->left = dialog_x_to_pixels(rect->left, record->base_x);
  rect->right = dialog_x_to_pixels(rect->right, record->base_x);
  rect->top = dialog_y_to_pixels(rect->top, record->base_y);
  rect->bottom = dialog_y_to_pixels(rect->bottom, record->base_y);
  return TRUE;
}
