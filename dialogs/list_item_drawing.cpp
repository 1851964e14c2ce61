// Painting entries of owner-drawn lists.
#include <cstring>

#include "dialogs/stddlg.h"

namespace {
// The entry's text starts this far right of its rectangle's left edge.
constexpr int text_indent = 2;
}  // namespace

void paint_item_background(HDC dc, const RECT *rect, int selected) {
  COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  HBRUSH brush = CreateSolidBrush(background);
  // Without a brush only this fill is lost: the colours below are still set, and the ETO_OPAQUE in
  // draw_list_item fills the rectangle with the background colour.
  if (brush) {
    FillRect(dc, rect, brush);
    DeleteObject(brush);
  }
  SetTextColor(dc, text);
  SetBkColor(dc, background);
}

void draw_list_item(const list_entry *entry, HDC dc, const RECT *rect, int selected) {
  paint_item_background(dc, rect, selected);
  const char *text = entry->text ? entry->text : "";
  ExtTextOutA(dc, rect->left + text_indent, rect->top, ETO_CLIPPED | ETO_OPAQUE, rect, text,
              static_cast<UINT>(std::strlen(text)), nullptr);
  // Drawn last, because the opaque text output would cover it. DrawFocusRect works by XOR, so a
  // second call on the same rectangle would erase it.
  if (entry->flags & list_entry_focus) DrawFocusRect(dc, rect);
}
