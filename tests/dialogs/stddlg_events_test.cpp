// stddlg_proc and stddlg_run: which events reach the callback and which
// answers end the dialog.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/dialog_fixture.h"
#include "dialogs/stddlg.h"
#include "dialogs/stddlg_slot.h"

using namespace dialog_test;

namespace {

// Runs real dialogs through stddlg_run, with one lambda that starts the run and another that plays
// the person, and compares the log of callback events with the one expected. The callbacks are
// plain functions without a context argument, so the log and the prepared answers are globals,
// which SetUp resets before each test. A test sets the answers first, and may change them while
// the dialog is open. The later tests check fonts, position and focus at initialisation, and that
// a run started from inside a callback gives the callback slot back.
struct event_seen {
  int32_t event, value;
  bool operator==(const event_seen &) const = default;
};
// All three callbacks append here in order of arrival, so one comparison checks the events, their
// values and their sequence.
std::vector<event_seen> events;
int32_t answer = 0;          // what the callback answers to every event but init
int32_t init_answer = 0;     // what it answers to event 1
// Makes the callback move the focus during the init event, before it returns init_answer.
bool focus_other_at_init = false;

// The event is logged before it is answered, so events whose answer keeps the dialog open are in
// the log too. Init has an answer of its own because that one decides about the focus, not about
// closing.
int32_t recording_callback(HWND dialog, int32_t event, int32_t value) {
  events.push_back({event, value});
  if (event == stddlg_event_init) {
    if (focus_other_at_init) SetFocus(GetDlgItem(dialog, other_button));
    return init_answer;
  }
  return answer;
}

// Gives each test a host window and a host font, installed for the dialogs to use. Position 50, 40
// and size 600 x 400 enter into the centring check; a popup without a border has a client area as
// large as its window.
class StddlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = CreateWindowExA(0, "#32770", "host", WS_POPUP | WS_VISIBLE, 50, 40, 600, 400, nullptr, nullptr, nullptr,
                            nullptr);
    host_font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Host Font");
    install_host(owner, host_font);
    // The globals outlive a test, so leftovers of the previous one would spoil the log and the
    // answers.
    events.clear();
    answer = init_answer = 0;
    focus_other_at_init = false;
  }
  void TearDown() override {
    // The window goes before the font, so that no window of the test is left holding a deleted
    // font.
    DestroyWindow(owner);
    DeleteObject(host_font);
  }
  HWND owner = nullptr;
  HFONT host_font = nullptr;
};

// A command from a control with an arbitrary notification code.
struct command_args {
  HWND dialog;
  int id, code;
};
// Has the signature win32_drive_call expects, with the arguments behind a void pointer. The
// control id goes into the low word and the notification code into the high word, as WM_COMMAND
// carries them, so a test can send codes that a plain click does not produce.
void send_command(void *argument) {
  auto *a = static_cast<command_args *>(argument);
  SendMessageA(a->dialog, WM_COMMAND, MAKEWPARAM(a->id, a->code), reinterpret_cast<LPARAM>(GetDlgItem(a->dialog, a->id)));
}

// Lies apart from the control ids and from the -1 of a run that could not start, so it cannot be
// mistaken for a real result.
constexpr long long stays_open = -100;

TEST_F(StddlgTest, ButtonAnswersDecideTheResult) {
  struct button_case {
    const char *name;
    bool with_callback;
    int32_t answer;
    int button;
    int code;
    long long result;  // or stays_open
    std::vector<event_seen> events_after_init;
  };
  // The answer 65535 has opposite effects: it keeps the dialog open after OK but closes it after
  // another button. Cancel closes and help stays open whatever is answered. The case with -1 shows
  // that the whole 32-bit value counts: its low 16 bits equal 65535, yet OK still closes.
  const button_case cases[] = {
      {"OK without callback", false, 0, IDOK, BN_CLICKED, IDOK, {}},
      {"OK answered 0", true, 0, IDOK, BN_CLICKED, IDOK, {{3, 0}}},
      {"OK answered 65535", true, 65535, IDOK, BN_CLICKED, stays_open, {{3, 0}}},
      {"OK answered -1", true, -1, IDOK, BN_CLICKED, IDOK, {{3, 0}}},
      {"Cancel answered 65535", true, 65535, IDCANCEL, BN_CLICKED, IDCANCEL, {{2, 0}}},
      {"Cancel without callback", false, 0, IDCANCEL, BN_CLICKED, IDCANCEL, {}},
      {"help 9", true, 65535, help_button, BN_CLICKED, stays_open, {{4, 0}}},
      {"help 25", true, 65535, help_button_25, BN_CLICKED, stays_open, {{4, 0}}},
      {"help 32651", true, 0, help_button_32651, BN_CLICKED, stays_open, {{4, 0}}},
      {"other answered 65535", true, 65535, other_button, BN_CLICKED, other_button, {{5, other_button}}},
      {"other answered 0", true, 0, other_button, BN_CLICKED, stays_open, {{5, other_button}}},
      {"other without callback", false, 65535, other_button, BN_CLICKED, stays_open, {}},
      {"OK double-clicked", true, 0, IDOK, BN_DOUBLECLICKED, stays_open, {}},
      {"OK getting the focus", true, 0, IDOK, BN_SETFOCUS, stays_open, {}},
  };
  for (const button_case &c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    answer = c.answer;
    bool stayed = false;
    long long result = with_person(
        [&] { return static_cast<long long>(stddlg_run("STDDLG", c.with_callback ? recording_callback : nullptr)); },
        [&](HWND dialog) {
          command_args args = {dialog, c.button, c.code};
          ASSERT_TRUE(win32_drive_call(dialog, send_command, &args));
          stayed = still_open(dialog);
          // A dialog that stayed open has to be closed here, or stddlg_run would not return.
          // Cancel does this whatever the callback answers.
          if (stayed) {
            answer = 0;
            win32_drive_click(dialog, IDCANCEL);
          }
        });
    // If the dialog stayed, the result comes from the Cancel above and says nothing about the
    // button under test, so stays_open is compared in its place.
    EXPECT_EQ(stayed ? stays_open : result, c.result);
    if (stayed) {
      EXPECT_EQ(result, IDCANCEL);
    }
    // The log is init, then the case's own events, then the closing Cancel if there was one. "OK
    // answered 65535" gives {1, 0}, {3, 0}, {2, 0}; without a callback the log stays empty.
    std::vector<event_seen> expected;
    if (c.with_callback) expected.push_back({1, 0});
    expected.insert(expected.end(), c.events_after_init.begin(), c.events_after_init.end());
    if (stayed && c.with_callback) expected.push_back({2, 0});
    EXPECT_EQ(events, expected);
  }
}

TEST_F(StddlgTest, ListComboAndEditEvents) {
  answer = 0;
  long long result = with_person([] { return static_cast<long long>(stddlg_run("STDDLG", recording_callback)); },
                                 [&](HWND dialog) {
                                   for (const char *entry : {"a", "b"}) {
                                     SendDlgItemMessageA(dialog, list_control, LB_ADDSTRING, 0,
                                                         reinterpret_cast<LPARAM>(entry));
                                     SendDlgItemMessageA(dialog, combo_control, CB_ADDSTRING, 0,
                                                         reinterpret_cast<LPARAM>(entry));
                                   }
                                   win32_drive_type(dialog, edit_control, "xy");
                                   win32_drive_select_entry(dialog, combo_control, 1, FALSE);
                                   win32_drive_select_entry(dialog, list_control, 0, TRUE);  // answered 0: stays
                                   EXPECT_TRUE(still_open(dialog));
                                   // From here on the selection event 9 is answered 65535 as well,
                                   // and event 6 still follows it.
                                   answer = 65535;
                                   win32_drive_select_entry(dialog, list_control, 1, TRUE);
                                 });
  EXPECT_EQ(result, list_control) << "a double-click answered 65535 ends with the list's id";
  // Typing "xy" gives event 8 once for each character, and the combo selection gives a single 9.
  // Each double-click in the list gives two events, first the selection 9 and then 6.
  const std::vector<event_seen> expected = {
      {1, 0}, {8, edit_control}, {8, edit_control}, {9, combo_control},
      {9, list_control}, {6, list_control}, {9, list_control}, {6, list_control},
  };
  EXPECT_EQ(events, expected);
}

TEST_F(StddlgTest, InitialisationGivesFontsCentresAndFocuses) {
  struct init_case {
    int32_t init_answer;
    bool focus_other;
    int focused_id;
  };
  // The answer to init becomes the dialog's answer to the system: 0 lets the system set the focus,
  // which overrides what the callback had chosen in the second case.
  const init_case cases[] = {
      {1, true, other_button},   // the callback set the focus itself
      {0, true, edit_control},   // the system sets it: the first tab stop
      {1, false, 0},             // answered 1 without setting it: nobody does
  };
  for (const init_case &c : cases) {
    init_answer = c.init_answer;
    focus_other_at_init = c.focus_other;
    // Without this, the third case could find a focus left over from the case before and not see
    // that nobody set one.
    SetFocus(nullptr);
    with_person([] { return static_cast<long long>(stddlg_run("STDDLG", recording_callback)); },
                [&](HWND dialog) {
                  HWND focus = GetFocus();
                  EXPECT_EQ(focus ? GetDlgCtrlID(focus) : 0, c.focused_id) << c.init_answer << c.focus_other;
                  // Fonts and position do not depend on the focus settings, so they are checked in
                  // the first case only. The reference c points into the array, which makes
                  // comparing addresses valid.
                  if (&c != &cases[0]) {
                    win32_drive_click(dialog, IDCANCEL);
                    return;
                  }
                  HFONT template_font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
                  struct font_case {
                    int id;
                    HFONT font;
                  };
                  // The ids 7001 and 7050 keep the template's font, while their neighbours 7000
                  // and 7051 get the host's, which checks both ends of the exception.
                  const font_case fonts[] = {{label_7000, host_font}, {label_7001, template_font},
                                             {label_7050, template_font}, {label_7051, host_font},
                                             {edit_control, host_font}, {IDOK, host_font}};
                  for (const font_case &f : fonts)
                    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, f.id, WM_GETFONT, 0, 0)), f.font)
                        << f.id;
                  // 280 x 110 units are 420 x 179 pixels, centred over the host's
                  // 600 x 400 client area and moved by its position 50, 40.
                  RECT r;
                  GetWindowRect(dialog, &r);
                  // 50 + 300 - 210 = 140 from the left; from the top 40 + 200 - 89 = 151, where
                  // half of 179 is rounded down to 89.
                  EXPECT_EQ(r.left, 50 + 300 - 210);
                  EXPECT_EQ(r.top, 40 + 200 - 89);
                  EXPECT_TRUE(IsWindowVisible(dialog));
                  win32_drive_click(dialog, IDOK);
                });
  }
}

TEST_F(StddlgTest, WithoutHostFontControlsKeepTheirTemplateFont) {
  // Replaces what SetUp installed: the same host window, now without a font.
  install_host(owner, nullptr);
  with_person([] { return static_cast<long long>(stddlg_run("STDDLG", nullptr)); },
              [&](HWND dialog) {
                HFONT template_font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
                // Two missing fonts would compare equal below, so the template font must be known
                // to exist.
                EXPECT_NE(template_font, nullptr);
                EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, label_7000, WM_GETFONT, 0, 0)),
                          template_font);
                win32_drive_click(dialog, IDOK);
              });
}

// Nesting: the outer dialog's "Other" button runs an inner dialog.
long long inner_result = 0;
// Holds the slot as it was right after the inner run, while the outer callback was still running.
stddlg_callback slot_during_outer = nullptr;

// Adds 100 to the event so that inner and outer events can share one log: the inner init is 101,
// the inner OK is 103.
int32_t inner_callback(HWND, int32_t event, int32_t value) {
  events.push_back({100 + event, value});
  return 0;
}

// stddlg_run returns only when the inner dialog has ended, so the outer callback waits inside its
// own button event. The slot is read straight after that, before the outer run can change it. The
// answer 0 keeps the outer dialog open.
int32_t outer_callback(HWND, int32_t event, int32_t value) {
  events.push_back({event, value});
  if (event == stddlg_event_button) {
    inner_result = stddlg_run("INNER", inner_callback);
    slot_during_outer = stddlg_callback_slot;
  }
  return 0;
}

TEST_F(StddlgTest, RunsNestAndRestoreTheSlot) {
  // A callback that neither run uses shows that the old value is put back; with null here,
  // restoring could not be told from clearing.
  stddlg_callback_slot = recording_callback;  // whatever was there before
  long long result = with_person([] { return static_cast<long long>(stddlg_run("STDDLG", outer_callback)); },
                                 [&](HWND outer) {
                                   EXPECT_TRUE(win32_drive_click(outer, other_button));
                                   HWND inner = win32_wait_for_dialog(outer, 5000);
                                   ASSERT_NE(inner, nullptr);
                                   win32_drive_click(inner, IDOK);
                                   // The outer dialog takes its OK only after the inner one has
                                   // ended and control is back with it.
                                   ASSERT_TRUE(back_to(outer));
                                   win32_drive_click(outer, IDOK);
                                 });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(inner_result, IDOK);
  EXPECT_EQ(slot_during_outer, outer_callback);
  EXPECT_EQ(stddlg_callback_slot, recording_callback);
  // The last entry is 3 and not 103, so the outer callback received the final OK.
  const std::vector<event_seen> expected = {{1, 0}, {5, other_button}, {101, 0}, {103, 0}, {3, 0}};
  EXPECT_EQ(events, expected) << "after the inner run the outer callback serves the outer dialog again";

  // A run that creates no dialog returns -1 and must still put the slot back.
  EXPECT_EQ(stddlg_run("NO SUCH TEMPLATE", outer_callback), -1);
  EXPECT_EQ(stddlg_callback_slot, recording_callback);
  // The slot is global and would otherwise carry this callback into later tests of the same
  // process.
  stddlg_callback_slot = nullptr;
}

}  // namespace
