// The status panel as one line, read from the panel's own controls:
// "Total conns: 0 | Total errors 0 | Last user: - | From: -".
#pragma once

#include <string>

#include "win32.h"

std::string panel_report_line(HWND panel);
