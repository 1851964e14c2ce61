// Device contexts that record the drawing calls made on them.
#include <cstring>

#include "gdi_objects.h"
#include "user_internal.h"

using namespace hwin32::gdi;

namespace {

// Narrows find_locked to device contexts: a font or brush handle gives null just as an unknown one
// does. The caller holds objects().lock and drops the pointer when releasing it, since another
// thread may then erase the entry.
gdi_object *find_dc_locked(HDC dc) {
  gdi_object *object = find_locked(dc);
  return object && object->kind == object_kind::dc ? object : nullptr;
}

// A null window gives a dc tied to no window. The stock font and brush are selected from the
// start, so the first SelectObject of either kind has an old handle to return.
HDC new_dc(HWND window) {
  gdi_object object{object_kind::dc};
  object.window = window;
  object.selected_font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  object.selected_brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  std::lock_guard<std::mutex> guard(objects().lock);
  return static_cast<HDC>(add_locked(std::move(object)));
}

// Erasing the entry also discards the operations recorded on it, so they have to be read before
// the dc is released or deleted. Fonts and brushes selected into it stay in the table.
BOOL delete_dc(HDC dc) {
  std::lock_guard<std::mutex> guard(objects().lock);
  if (!find_dc_locked(dc)) return FALSE;
  objects().objects.erase(reinterpret_cast<uintptr_t>(dc));
  return TRUE;
}

BOOL record(HDC dc, win32_dc_operation operation) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Text takes the dc's colours as they are now, so a later SetTextColor or SetBkColor does not
  // change what was already recorded. Other kinds keep the colour their caller filled in.
  if (operation.kind == win32_dc_text_out) {
    operation.colour = object->text_colour;
    operation.bk_colour = object->bk_colour;
  }
  object->operations.push_back(operation);
  return TRUE;
}

// Sets one colour of the dc; the old one, CLR_INVALID for an invalid dc.
COLORREF swap_colour(HDC dc, COLORREF gdi_object::*field, COLORREF colour) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  if (!object) return CLR_INVALID;
  COLORREF old = object->*field;
  object->*field = colour;
  return old;
}

COLORREF read_colour(HDC dc, COLORREF gdi_object::*field) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  return object ? object->*field : CLR_INVALID;
}

// The lock is released on return, which lets GetTextExtentPoint32A go on to metrics_of, where the
// same non-recursive lock is taken again.
HFONT selected_font(HDC dc) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  return object ? object->selected_font : nullptr;
}

}  // namespace

WIN32_API HDC WINAPI GetDC(HWND window) {
  if (window && !IsWindow(window)) return nullptr;
  HDC dc = new_dc(window);
  if (window) {
    // A window's dc starts with the window's font, as controls draw with it.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    // A window that answers WM_GETFONT with zero leaves the dc on the stock system font from
    // new_dc.
    if (font) SelectObject(dc, font);
  }
  return dc;
}

WIN32_API int WINAPI ReleaseDC(HWND, HDC dc) { return delete_dc(dc); }

// Nothing is taken from the given dc: the new one starts with the default font, brush and colours.
WIN32_API HDC WINAPI CreateCompatibleDC(HDC) { return new_dc(nullptr); }

WIN32_API BOOL WINAPI DeleteDC(HDC dc) { return delete_dc(dc); }

WIN32_API int WINAPI GetDeviceCaps(HDC, int index) { return index == LOGPIXELSY ? 96 : 0; }

// The kind of the handle decides which slot is replaced, and the old handle comes back so that the
// caller can restore it. An unknown handle, or a dc passed as the object, gives null and changes
// nothing. Only the handle is stored, so the dc does not keep a font or brush alive.
WIN32_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ handle) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  gdi_object *selected = find_locked(handle);
  if (!object || !selected) return nullptr;
  if (selected->kind == object_kind::font) {
    HFONT old = object->selected_font;
    object->selected_font = static_cast<HFONT>(handle);
    return old;
  }
  if (selected->kind == object_kind::brush) {
    HBRUSH old = object->selected_brush;
    object->selected_brush = static_cast<HBRUSH>(handle);
    return old;
  }
  return nullptr;
}

WIN32_API COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
  return swap_colour(dc, &gdi_object::text_colour, colour);
}

WIN32_API COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour) {
  return swap_colour(dc, &gdi_object::bk_colour, colour);
}

WIN32_API COLORREF WINAPI GetTextColor(HDC dc) { return read_colour(dc, &gdi_object::text_colour); }

WIN32_API COLORREF WINAPI GetBkColor(HDC dc) { return read_colour(dc, &gdi_object::bk_colour); }

WIN32_API int WINAPI SetBkMode(HDC dc, int mode) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  if (!object) return 0;
  int old = object->bk_mode;
  object->bk_mode = mode;
  return old;
}

WIN32_API int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
  if (!rect) return 0;
  win32_dc_operation operation = {};
  operation.kind = win32_dc_fill_rect;
  operation.rect = *rect;
  // brush_colour may take the GDI lock itself, so the colour is resolved before record takes it.
  // CLR_INVALID ends the call with nothing recorded.
  operation.colour = hwin32::user::brush_colour(brush);
  if (operation.colour == CLR_INVALID) return 0;
  return record(dc, operation);
}

WIN32_API BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT count,
                                  const INT *) {
  win32_dc_operation operation = {};
  operation.kind = win32_dc_text_out;
  operation.x = x;
  operation.y = y;
  operation.options = options;
  if (rect) operation.rect = *rect;
  size_t n = text ? count : 0;
  // Longer text is cut to the buffer, with one byte kept for the terminator. The count sets the
  // length, as the caller's text need not end in a NUL.
  if (n > sizeof operation.text - 1) n = sizeof operation.text - 1;
  if (n) std::memcpy(operation.text, text, n);
  operation.text[n] = '\0';
  return record(dc, operation);
}

WIN32_API BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  // A negative count becomes zero and records an empty text. Cast directly, it would turn into a
  // huge unsigned count and the copy would read past the caller's string.
  return ExtTextOutA(dc, x, y, 0, nullptr, text, count < 0 ? 0 : static_cast<UINT>(count), nullptr);
}

WIN32_API BOOL WINAPI DrawFocusRect(HDC dc, const RECT *rect) {
  if (!rect) return FALSE;
  win32_dc_operation operation = {};
  operation.kind = win32_dc_focus_rect;
  operation.rect = *rect;
  return record(dc, operation);
}

WIN32_API BOOL WINAPI GetTextMetricsA(HDC dc, TEXTMETRICA *metrics) {
  if (!metrics) return FALSE;
  LOGFONTA font = {};
  {
    std::lock_guard<std::mutex> guard(objects().lock);
    gdi_object *object = find_dc_locked(dc);
    if (!object) return FALSE;
    gdi_object *selected = find_locked(object->selected_font);
    // If the selected font has since been deleted, the zeroed LOGFONTA stays, and its height of 0
    // measures as the default 16-high cell.
    if (selected) font = selected->font;
  }
  hwin32::user::font_metrics measured = hwin32::user::metrics_for_height(font.lfHeight);
  *metrics = {};
  metrics->tmHeight = measured.height;
  // The ascent is what the descent leaves, so the two add up to the height despite the integer
  // division: a height of 16 gives 3 and 13.
  metrics->tmDescent = measured.height / 5;
  metrics->tmAscent = measured.height - metrics->tmDescent;
  // A negative lfHeight is the character height without leading, so adding it to the cell height
  // leaves the leading: -11 measures as a cell of 13, which gives 2.
  metrics->tmInternalLeading = font.lfHeight < 0 ? measured.height + font.lfHeight : 0;
  metrics->tmAveCharWidth = measured.char_width;
  metrics->tmMaxCharWidth = measured.char_width;
  metrics->tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
  metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = '?';
  metrics->tmBreakChar = ' ';
  metrics->tmItalic = font.lfItalic;
  metrics->tmUnderlined = font.lfUnderline;
  metrics->tmStruckOut = font.lfStrikeOut;
  // The low bit set means variable pitch in TEXTMETRIC; every face here
  // measures fixed.
  metrics->tmPitchAndFamily = 0;
  metrics->tmCharSet = font.lfCharSet;
  return TRUE;
}

// The width depends on the byte count alone; the text itself is not read. Five bytes in a font of
// height -11, whose cell is 6 by 13, measure 30 by 13. A count of zero may come with null text and
// still gives the line height.
WIN32_API BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE *size) {
  if (!size || count < 0 || (count && !text)) return FALSE;
  HFONT font = selected_font(dc);
  if (!font) return FALSE;
  hwin32::user::font_metrics measured = hwin32::user::metrics_of(font);
  size->cx = measured.char_width * count;
  size->cy = measured.height;
  return TRUE;
}

// An invalid dc answers -1, which sets it apart from a dc with nothing recorded.
WIN32_API int win32_dc_operation_count(HDC dc) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  return object ? static_cast<int>(object->operations.size()) : -1;
}

// Indexes run from 0 in the order the calls were made. The operation is copied out under the lock,
// so later drawing on the dc cannot disturb the caller's copy.
WIN32_API BOOL win32_dc_get_operation(HDC dc, int index, win32_dc_operation *out) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_dc_locked(dc);
  if (!object || !out || index < 0 || static_cast<size_t>(index) >= object->operations.size()) return FALSE;
  *out = object->operations[static_cast<size_t>(index)];
  return TRUE;
}
