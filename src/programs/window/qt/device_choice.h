// "Change...": the attached FTDI converters and USB serial ports, as `zal-flash --list` shows
// them, for the operator to pick the device this session uses.
#pragma once

#include <optional>
#include <string>

class QWidget;

// The chosen device string; nothing when the operator cancelled.
std::optional<std::string> ChooseDevice(QWidget* parent, const std::string& current);
