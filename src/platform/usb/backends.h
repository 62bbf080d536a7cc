// Factories of the backends; UsbSelectDevice picks one by device string.
#pragma once

#include <memory>
#include <string>

#include "platform/usb/usb_driver.h"

// serial: empty for the first FTDI device attached. Returns null with *error set when the
// backend is not built in.
std::unique_ptr<UsbBackend> MakeFtdiBackend(const std::string& serial, std::string* error);
// A serial port (any tty, also a pseudo-terminal) as a device of type 0.
std::unique_ptr<UsbBackend> MakeSerialBackend(const std::string& path, std::string* error);
// The simulated converter and target. scenarioPath empty: defaults.
std::unique_ptr<UsbBackend> MakeSimBackend(const std::string& scenarioPath, std::string* error);
// A recorded driver trace (JSON lines, as UsbSetTrace writes them) that plays the device back.
// Returns null with *error set when the trace cannot be read or is not a trace.
std::unique_ptr<UsbBackend> MakeReplayBackend(const std::string& tracePath, std::string* error);
