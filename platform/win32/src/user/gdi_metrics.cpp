// The font model (every face measured at a fixed width) and the system
// colours.
#include "gdi_objects.h"
#include "user_internal.h"

namespace hwin32::user {

font_metrics metrics_for_height(LONG height) {
  // A positive height is the cell height itself, a negative one is a character height scaled by
  // 13/11 and rounded, and zero means 16. So -11 gives (143 + 5) / 11 = 13.
  int cell = height > 0 ? static_cast<int>(height) : height < 0 ? static_cast<int>((-height * 13 + 5) / 11) : 16;
  if (cell < 1) cell = 1;
  // The width is 6/13 of the height, rounded, and at least 1: 16 gives 102 / 13 = 7. Callers
  // divide by it, so it must not be zero.
  return {cell, (cell * 6 + 6) / 13 > 0 ? (cell * 6 + 6) / 13 : 1};
}

// Null, an unknown handle or one that is not a font measures as height 0, a cell of 7 by 16. The
// GDI lock is taken here, so the caller must not hold it.
font_metrics metrics_of(HFONT font) {
  LONG height = 0;
  if (font) {
    std::lock_guard<std::mutex> guard(gdi::objects().lock);
    gdi::gdi_object *object = gdi::find_locked(font);
    if (object && object->kind == gdi::object_kind::font) height = object->font.lfHeight;
  }
  return metrics_for_height(height);
}

COLORREF brush_colour(HBRUSH brush) {
  auto value = reinterpret_cast<uintptr_t>(brush);
  // Win32 lets a system colour index plus one stand in for a brush, so 1 means index 0. Table
  // handles start far above 31 and cannot collide with these values.
  if (value > 0 && value <= 31) return GetSysColor(static_cast<int>(value - 1));
  std::lock_guard<std::mutex> guard(gdi::objects().lock);
  gdi::gdi_object *object = gdi::find_locked(brush);
  return object && object->kind == gdi::object_kind::brush ? object->colour : CLR_INVALID;
}

}  // namespace hwin32::user

WIN32_API DWORD WINAPI GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    default: return 0;
  }
}

WIN32_API HBRUSH WINAPI GetSysColorBrush(int index) {
  // One brush per colour, kept for the life of the process as on Windows.
  static HBRUSH brushes[32] = {};
  static std::mutex lock;
  if (index < 0 || index >= 32) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!brushes[index]) {
    hwin32::gdi::gdi_object object{hwin32::gdi::object_kind::brush};
    object.colour = GetSysColor(index);
    // Marked as stock so that DeleteObject leaves it in place; otherwise the cached handle would
    // go stale.
    object.stock = true;
    std::lock_guard<std::mutex> objects_guard(hwin32::gdi::objects().lock);
    brushes[index] = static_cast<HBRUSH>(hwin32::gdi::add_locked(std::move(object)));
  }
  return brushes[index];
}
