// The GDI object table: fonts, brushes and device contexts. Guarded by its
// own lock, which is never held while the window table's lock is taken.
#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include "win32.h"

namespace hwin32::gdi {

enum class object_kind { font, brush, dc };

struct gdi_object {
  object_kind kind;
  bool stock = false;
  LOGFONTA font = {};        // fonts
  COLORREF colour = 0;       // brushes
  // Device contexts
  HWND window = nullptr;
  HFONT selected_font = nullptr;
  HBRUSH selected_brush = nullptr;
  COLORREF text_colour = RGB(0, 0, 0);
  COLORREF bk_colour = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  std::vector<win32_dc_operation> operations;
};

struct object_table {
  std::mutex lock;
  std::unordered_map<uintptr_t, gdi_object> objects;
  uintptr_t next_serial = 1;
  HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
};

object_table &objects();
// The object, or null. Caller holds objects().lock.
gdi_object *find_locked(HGDIOBJ handle);
// Adds an object and answers its handle. Caller holds the lock.
HGDIOBJ add_locked(gdi_object object);

}  // namespace hwin32::gdi
