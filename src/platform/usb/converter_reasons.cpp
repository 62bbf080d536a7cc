/*
 * Builds operator-facing sentences for two converter events by joining fixed text with fragments
 * from the caller, which are inserted as they are and must fit the grammar around them.
 */
#include "platform/usb/converter_reasons.h"

// The fragment follows "asked it to", so it is a bare verb phrase such as "set its baud rate".
std::string ConverterDisconnectedReason(const std::string& what) {
    return "the converter was disconnected (its USB cable pulled or its power lost) while the program asked it "
           "to " +
           what + ": plug it in again and check the cable";
}

std::string PinsUnconfirmedReason(const std::string& notCycled, const std::string& advice) {
    return "the pin change was not confirmed: the converter's USB port could not be cycled (" + notCycled +
           ") and a USB reset was used instead, which a converter that takes new pins only when it is plugged in "
           "ignores, so the device may have received nothing; " +
           advice +
           ", then run the upgrade again (for converters known to take new pins at a USB reset, set "
           "PinsTakeEffect = reset in settings.ini)";
}
