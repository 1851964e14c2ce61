/*
 * Formats the shared counters as decimal text and puts them, or a caller's text, into controls of
 * the published panel window.
 */
#include "core/panel_labels.h"

#include <cstdio>

#include "core/module_state.h"
#include "resources/module_resources.h"

namespace {
void set_counter_label(HWND panel, int control_id, int32_t value) {
  char text[80];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  SetDlgItemTextA(panel, control_id, text);
}
}  // namespace

void update_panel_counts(void) {
  // Loaded once, so the null check and both writes use the same handle.
  HWND panel = panel_window.load();
  if (!panel) return;
  set_counter_label(panel, panel_connections, connections_counter.load());
  set_counter_label(panel, panel_errors, errors_counter.load());
}

void panel_set_label(int control_id, const char *text) {
  HWND panel = panel_window.load();
  if (panel) SetDlgItemTextA(panel, control_id, text);
}
