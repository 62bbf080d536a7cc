// The line settings a converter forgets when its port is cycled or reset (or its EEPROM written),
// applied again in the one order both FTDI backends use.
#pragma once

#include <functional>

#include "platform/usb/usb_driver.h"

// Each step applies one remembered setting through the backend's own driver call and returns its
// status; an empty step is a setting the caller never made, left as the driver has it.
struct LineSettingSteps {
    std::function<FT_STATUS()> timing;  // the driver's time-outs or latency timer: no part of the line
    std::function<FT_STATUS()> bitMode;
    std::function<FT_STATUS()> frame;  // data bits, stop bits, parity
    std::function<FT_STATUS()> flow;
    std::function<FT_STATUS()> baudRate;
};

// Runs the steps in order and stops at the first that fails, returning its status.
FT_STATUS ReapplyLineSettings(const LineSettingSteps& steps);
