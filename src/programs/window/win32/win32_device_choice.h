// "Change..." on Windows: the attached FTDI converters and COM ports, as `zal-flash --list` shows
// them, in a small modal window for the operator to pick the device this session uses.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The chosen device string; nothing when the operator cancelled.
std::optional<std::string> ChooseDeviceOnWindows(HWND owner, HFONT font, const std::string& current);
