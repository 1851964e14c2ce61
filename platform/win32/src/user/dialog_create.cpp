// Dialogs from templates: the dialog window, its font, its controls and
// WM_INITDIALOG.
#include "user_internal.h"

namespace hwin32::user {

namespace {

// The template's font at 96 dots per inch; null without DS_SETFONT.
HFONT template_font(const win32_dialog_template &dialog) {
  if (!(dialog.style & DS_SETFONT) || !dialog.font_face) return nullptr;
  // Points to pixels, rounded to nearest by the 36 (half of 72): 8 points give (768 + 36) / 72 =
  // 11, so -11. The minus sign asks CreateFontA for a character height rather than a cell height.
  int height = -((static_cast<int>(dialog.point_size) * 96 + 36) / 72);
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, dialog.font_face);
}

// Walks the direct children in sibling order and answers the first that is visible, enabled and a
// tab stop, or null. Controls nested deeper are not looked at.
HWND first_tab_stop(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    DWORD style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
  }
  return nullptr;
}

}  // namespace

// Answers a pointer into the loaded resource, not a copy; null when the resource is not found or
// cannot be loaded.
const win32_dialog_template *find_dialog_template(HINSTANCE instance, LPCSTR name) {
  HRSRC found = FindResourceA(instance, name, RT_DIALOG);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  return loaded ? static_cast<const win32_dialog_template *>(LockResource(loaded)) : nullptr;
}

// Builds the window, stores the dialog's data in its record, creates the controls in template
// order and then sends WM_INITDIALOG. Answers null on failure, or when the dialog procedure
// destroyed the window during WM_INITDIALOG.
HWND create_dialog(HINSTANCE instance, const win32_dialog_template *dialog, HWND parent, DLGPROC proc,
                   LPARAM init_param) {
  if (!dialog) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HFONT font = template_font(*dialog);
  // Without a template font the units rest on the same metrics that GetDialogBaseUnits reports.
  font_metrics base = font ? metrics_of(font) : metrics_for_height(0);
  int x = dialog_x_to_pixels(dialog->x, base.char_width);
  int y = dialog_y_to_pixels(dialog->y, base.height);
  int width = dialog_x_to_pixels(dialog->cx, base.char_width);
  int height = dialog_y_to_pixels(dialog->cy, base.height);
  if (!(dialog->style & WS_CHILD) && parent) {
    // A popup dialog is placed relative to its owner's client area.
    POINT origin = {0, 0};
    ClientToScreen(parent, &origin);
    x += origin.x;
    y += origin.y;
  }
  // Visibility is held back until the end, so the dialog is not shown before its controls exist
  // and WM_INITDIALOG has run.
  DWORD style = dialog->style & ~static_cast<DWORD>(WS_VISIBLE);
  HWND window = create_window(dialog->ex_style, dialog->class_name ? dialog->class_name : "#32770",
                              dialog->caption ? dialog->caption : "", style, x, y, width, height, parent, nullptr,
                              instance, nullptr, true);
  if (!window) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(window);
    if (!record) {
      if (font) DeleteObject(font);
      return nullptr;
    }
    // Must be stored before WM_INITDIALOG is sent, because DefDlgProcA reads the procedure from
    // the record. The base units are kept for MapDialogRect.
    record->dialog_proc = proc;
    // From here on the record holds the font, so the later failure path destroys the window and
    // does not delete the font itself.
    record->owned_font = font;
    record->base_x = base.char_width;
    record->base_y = base.height;
  }
  if (font) SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (size_t i = 0; i < dialog->item_count; ++i) {
    const win32_dialog_item &item = dialog->items[i];
    // WS_CHILD is added whatever the template says, and the control's id travels in the menu
    // argument, as is usual for child windows.
    HWND control = create_window(item.ex_style, item.class_name, item.text ? item.text : "", item.style | WS_CHILD,
                                 dialog_x_to_pixels(item.x, base.char_width), dialog_y_to_pixels(item.y, base.height),
                                 dialog_x_to_pixels(item.cx, base.char_width), dialog_y_to_pixels(item.cy, base.height),
                                 window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr,
                                 false);
    if (!control) {
      DestroyWindow(window);
      // Set after DestroyWindow, so that nothing done during the destruction can replace this
      // error code.
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND focus = first_tab_stop(window);
  LRESULT set_default_focus =
      SendMessageA(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), init_param);
  if (!IsWindow(window)) return nullptr;
  // A nonzero answer to WM_INITDIALOG asks for the default focus; with zero, the focus stays where
  // the procedure left it.
  if (set_default_focus && focus) SetFocus(focus);
  if (dialog->style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
  return window;
}

}  // namespace hwin32::user

using namespace hwin32::user;

WIN32_API HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc,
                                         LPARAM init_param) {
  // A template that was not found arrives as null, and create_dialog turns that into
  // ERROR_RESOURCE_NAME_NOT_FOUND.
  return create_dialog(instance, find_dialog_template(instance, template_name), parent, proc, init_param);
}

WIN32_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, const win32_dialog_template *dialog,
                                                 HWND parent, DLGPROC proc, LPARAM init_param) {
  return create_dialog(instance, dialog, parent, proc, init_param);
}
