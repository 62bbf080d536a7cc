#include "platform/usb/line_settings_reapply.h"

FT_STATUS ReapplyLineSettings(const LineSettingSteps& steps) {
    // The bit mode goes before the rate: libftdi works out the divisor it sends from the bit mode
    // then in force (four times the rate in a bit-bang mode), so a rate set first would be
    // computed for the wrong mode. The D2XX library needs no such order, and one order for both
    // keeps a port cycle the same on each system. Nothing is sent while the settings are applied
    // again, so no byte goes out before the rate is back.
    const std::function<FT_STATUS()>* const order[] = {&steps.timing, &steps.bitMode, &steps.frame, &steps.flow,
                                                       &steps.baudRate};
    for (const std::function<FT_STATUS()>* step : order) {
        if (!*step) continue;
        if (const FT_STATUS status = (*step)(); status != FT_OK) return status;
    }
    return FT_OK;
}
