// The window and drawing routines of standard dialog support.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/dialog_fixture.h"
#include "dialogs/stddlg.h"
#include "runtime/ama.h"

using namespace dialog_test;

namespace {

// Checks the routines one by one with plain windows, a memory device context and the clipboard,
// without running a modal dialog. The windows it makes are borderless popups, or children of them,
// so client and window coordinates differ only by the parent's position and the expected numbers
// can be worked out by hand. The drawing test reads back the operations recorded by the device
// context. The clipboard and string tests also depend on who owns a block of memory after a call.
HWND make_window(HWND parent, DWORD style, int x, int y, int w, int h) {
  return CreateWindowExA(0, "#32770", "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

TEST(CentreWindow, CentresAndKeepsFiveFromTheEdges) {
  HWND parent = make_window(nullptr, WS_POPUP, 100, 50, 400, 300);
  struct centre_case {
    const char *name;
    bool child;  // a child of parent, else a popup owned by parent (or by nobody)
    bool owned;
    int w, h;
    LONG x, y;  // expected position: parent client coordinates for a child, else screen
  };
  // A child that fits gets half of what is left over: (400 - 100) / 2 = 150 and (300 - 60) / 2 =
  // 120. The owned popup adds the owner's 100, 50, which gives 250, 170. The small popup shows a
  // screen of 1024 x 768, as 2 * 500 + 24 and 2 * 380 + 8. Where the window is larger than the
  // space, the result would fall below 5, so 5 is used, for each direction separately.
  const centre_case cases[] = {
      {"child that fits", true, true, 100, 60, 150, 120},
      {"child wider and taller than the parent", true, true, 500, 400, 5, 5},
      {"child wider only", true, true, 401, 60, 5, 120},
      {"owned popup: moved by the owner's position", false, true, 100, 60, 250, 170},
      {"popup without owner: over the screen", false, false, 24, 8, 500, 380},
      {"popup larger than the screen", false, false, 2000, 1000, 5, 5},
  };
  for (const centre_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same argument is the parent of a child and the owner of a popup; the style decides
    // which. The window starts at 0, 0, so the expected position can only come from centre_window.
    HWND window = make_window(c.owned ? parent : nullptr, c.child ? WS_CHILD : WS_POPUP, 0, 0, c.w, c.h);
    centre_window(window);
    RECT r;
    GetWindowRect(window, &r);
    if (c.child) {
      // GetWindowRect answers in screen coordinates, so the parent's 100, 50 is taken off to get
      // the child's position within it.
      EXPECT_EQ(r.left - 100, c.x);
      EXPECT_EQ(r.top - 50, c.y);
    } else {
      EXPECT_EQ(r.left, c.x);
      EXPECT_EQ(r.top, c.y);
    }
    EXPECT_EQ(r.right - r.left, c.w) << "the size stays";
    DestroyWindow(window);
  }
  // A null window must be tolerated; the check is that the call returns.
  centre_window(nullptr);
  DestroyWindow(parent);
}

TEST(WindowRectInParent, RelativeToTheParentsWindowRectangle) {
  HWND parent = make_window(nullptr, WS_POPUP, 100, 50, 400, 300);
  HWND child = make_window(parent, WS_CHILD, 10, 20, 30, 40);
  RECT r;
  EXPECT_EQ(window_rect_in_parent(child, &r), 40);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // 10 + 30 and, below, 20 + 40. On the screen the same edges would be at 140 and 110.
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 60);
  DestroyWindow(parent);
}

TEST(FontFromSpec, EveryFlagBecomesAParameter) {
  struct spec_case {
    font_spec spec;
    const char *face;
    LONG weight;
    BYTE italic, charset, pitch;
  };
  // An empty face name becomes "System", a negative height is passed on with its sign, and the
  // last case sets three flags at once to show that they do not disturb each other.
  const spec_case cases[] = {
      {{"", 10, 0}, "System", FW_NORMAL, 0, ANSI_CHARSET, VARIABLE_PITCH},
      {{"Courier New", 14, 0}, "Courier New", FW_NORMAL, 0, ANSI_CHARSET, VARIABLE_PITCH},
      {{"Arial", -12, font_spec_bold}, "Arial", FW_BOLD, 0, ANSI_CHARSET, VARIABLE_PITCH},
      {{"Terminal", 8, font_spec_italic | font_spec_fixed | font_spec_oem}, "Terminal", FW_NORMAL, 1, OEM_CHARSET,
       FIXED_PITCH},
  };
  for (const spec_case &c : cases) {
    SCOPED_TRACE(c.face);
    HFONT font = font_from_spec(&c.spec);
    ASSERT_NE(font, nullptr);
    LOGFONTA lf;
    ASSERT_NE(GetObjectA(font, sizeof lf, &lf), 0);
    EXPECT_STREQ(lf.lfFaceName, c.face);
    EXPECT_EQ(lf.lfHeight, c.spec.height);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfItalic, c.italic);
    EXPECT_EQ(lf.lfUnderline, 0);
    EXPECT_EQ(lf.lfStrikeOut, 0);
    EXPECT_EQ(lf.lfCharSet, c.charset);
    // Joined by OR, the three values are 0 only if each of them is.
    EXPECT_EQ(lf.lfOutPrecision | lf.lfClipPrecision | lf.lfQuality, 0);
    // This field also holds the font family in its upper bits, so equality with the bare pitch
    // shows that no family was asked for.
    EXPECT_EQ(lf.lfPitchAndFamily, c.pitch);
    EXPECT_TRUE(DeleteObject(font));
  }
}

TEST(DrawListItem, PaintsBackgroundTextAndFocus) {
  struct draw_case {
    uint32_t flags;
    int selected;
    COLORREF background, text;
    bool focus;
  };
  // The first entry is drawn in the highlight colours with a focus rectangle, the second in the
  // plain window colours without one.
  const draw_case cases[] = {
      {list_entry_selected | list_entry_focus, 1, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT), true},
      {0, 0, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT), false},
  };
  for (const draw_case &c : cases) {
    list_entry entry = {c.flags, nullptr, 0, "entry"};
    RECT r = {10, 20, 110, 33};
    HDC dc = CreateCompatibleDC(nullptr);
    draw_list_item(&entry, dc, &r, c.selected);
    // The operations are read by index below, so a wrong count has to end the test here. The order
    // is background, text and then the focus rectangle, which must come last to stay visible.
    ASSERT_EQ(win32_dc_operation_count(dc), c.focus ? 3 : 2);
    win32_dc_operation fill, text, focus;
    win32_dc_get_operation(dc, 0, &fill);
    win32_dc_get_operation(dc, 1, &text);
    EXPECT_EQ(fill.kind, win32_dc_fill_rect);
    EXPECT_EQ(fill.colour, c.background);
    EXPECT_EQ(fill.rect.right, 110);
    EXPECT_EQ(text.kind, win32_dc_text_out);
    EXPECT_STREQ(text.text, "entry");
    // The text starts 2 pixels inside the left edge, 10 + 2, but right at the top edge, 20.
    EXPECT_EQ(text.x, 12);
    EXPECT_EQ(text.y, 20);
    EXPECT_EQ(text.options, static_cast<UINT>(ETO_CLIPPED | ETO_OPAQUE));
    EXPECT_EQ(text.rect.bottom, 33);
    EXPECT_EQ(text.colour, c.text);
    EXPECT_EQ(text.bk_colour, c.background);
    if (c.focus) {
      win32_dc_get_operation(dc, 2, &focus);
      EXPECT_EQ(focus.kind, win32_dc_focus_rect);
      EXPECT_EQ(focus.rect.left, 10);
    }
    DeleteDC(dc);
  }
}

// The block belongs to the clipboard, so its text is copied while it is locked and the block is
// not freed. A clipboard that cannot be opened gives a text of its own, so that it is not taken
// for an empty one.
std::string clipboard_text() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "(not opened)";
  if (HANDLE block = GetClipboardData(CF_TEXT)) {
    text = static_cast<const char *>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

// The block has room for the closing NUL and is moveable, as SetClipboardData requires. After that
// call it belongs to the system and must not be freed here. Emptying first drops the previous
// contents in every format.
void set_clipboard(const char *text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
  std::strcpy(static_cast<char *>(GlobalLock(block)), text);
  GlobalUnlock(block);
  OpenClipboard(nullptr);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

TEST(CopyListToClipboard, SelectedEntriesWithLineEnds) {
  // The entries are made last first because each needs the address of the next; the chain runs a,
  // x, b. The middle one has only the focus, which does not count as selected, so "x" is missing
  // from the copy.
  list_entry b = {list_entry_selected, nullptr, 0, "b"};
  list_entry x = {list_entry_focus, &b, 0, "x"};
  list_entry a = {list_entry_selected, &x, 0, "a"};
  list_entry *chain = &a;
  set_clipboard("keep");
  EXPECT_EQ(copy_list_to_clipboard(&chain, nullptr), 1);
  std::string copied = clipboard_text();
  EXPECT_EQ(copied, "a\r\nb\r\n");

  // The entry x keeps its focus flag, so the chain still has a focused entry but no selected one.
  a.flags = b.flags = 0;
  set_clipboard("keep");
  EXPECT_EQ(copy_list_to_clipboard(&chain, nullptr), 0);
  EXPECT_EQ(clipboard_text(), "keep") << "nothing selected leaves the clipboard alone";
  // An empty list is a null head, passed by address like any other.
  list_entry *empty = nullptr;
  EXPECT_EQ(copy_list_to_clipboard(&empty, nullptr), 0);
  EXPECT_EQ(clipboard_text(), "keep");
}

TEST(DlgItemTextDup, ReplacesTheSlot) {
  HWND dialog = make_window(nullptr, WS_POPUP, 0, 0, 100, 100);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 50, 12, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(80)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  // The string comes from ama_strdup because the routine releases whatever the slot holds; a
  // literal or an uninitialised pointer there would break it.
  char *slot = ama_strdup("held before", 1);
  EXPECT_EQ(dlg_item_text_dup(dialog, 80, &slot), nullptr);
  EXPECT_EQ(slot, nullptr) << "an empty control leaves the slot empty (the old string released)";

  SetWindowTextA(edit, "hello");
  char *copy = dlg_item_text_dup(dialog, 80, &slot);
  ASSERT_NE(copy, nullptr);
  // The return value is the slot's own string and no second copy, so it must be released only once
  // and is no longer valid after the next call on that slot.
  EXPECT_EQ(copy, slot);
  EXPECT_STREQ(slot, "hello");

  SetWindowTextA(edit, std::string(300, 'z').c_str());
  dlg_item_text_dup(dialog, 80, &slot);
  ASSERT_NE(slot, nullptr);
  // Of the 300 characters 255 are kept, the closing NUL not counted.
  EXPECT_EQ(std::strlen(slot), 255u);
  // The last string belongs to the caller; only the earlier ones were released by the calls that
  // replaced them.
  ama_free(slot);
  DestroyWindow(dialog);
}

TEST(DialogFromResource, ModelessFromTheModulesTemplates) {
  HWND owner = make_window(nullptr, WS_POPUP, 0, 0, 600, 400);
  install_host(owner, nullptr);
  // The dialog is modeless: the call returns the window at once, so it can be examined without
  // anyone driving it.
  HWND dialog = dialog_from_resource("INNER", owner, stddlg_proc);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(GetDlgItem(dialog, IDOK), nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog)) << "stddlg_proc shows it at initialisation";
  EXPECT_EQ(dialog_from_resource("NO SUCH TEMPLATE", owner, stddlg_proc), nullptr);
  // Only the owner is destroyed here, so the dialog's end has to follow from its being owned.
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(dialog)) << "an owned dialog goes with its owner";
}

}  // namespace
