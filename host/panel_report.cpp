#include "host/panel_report.h"

#include <vector>

#include "host/host_log.h"

namespace {
constexpr int label_text_size = 512;

// The panel's children in creation order: four captions interleaved with
// the four value labels, then the two frames.
BOOL CALLBACK collect_child(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
  return TRUE;
}

// A label's text as the operator may see it: the last user and address
// come from the network, so control characters are escaped as in the
// event log.
std::string window_text(HWND window) {
  char text[label_text_size] = "";
  GetWindowTextA(window, text, sizeof text);
  return host_escape_controls(text);
}
}  // namespace

std::string panel_report_line(HWND panel) {
  if (!panel) return "no status panel";
  std::vector<HWND> children;
  EnumChildWindows(panel, collect_child, reinterpret_cast<LPARAM>(&children));
  if (children.size() < 8) return "status panel has " + std::to_string(children.size()) + " controls";
  // Caption k stands beside value k; the template order is
  // conns, errors, 101, 102, user, from, 103, 104.
  const int captions[] = {0, 1, 4, 5};
  const int values[] = {2, 3, 6, 7};
  std::string line;
  for (int k = 0; k < 4; ++k) {
    if (k) line += " | ";
    line += window_text(children[captions[k]]) + " " + window_text(children[values[k]]);
  }
  return line;
}
