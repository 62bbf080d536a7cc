/*
 * Builds the sentences that tell an operator why a converter was not found, could not be opened or
 * was refused. The functions here hold no state and return plain text; storing or showing it is
 * left to the caller. The udev advice goes into both the permission message and the
 * unreadable-serial message, so the two give the same remedy.
 */
#include "platform/usb/ftdi/ftdi_failure_reasons.h"

#include <cstdio>

#include "platform/usb/converter_reasons.h"
#include "platform/usb/ftdi_chips.h"
#include "platform/usb/usb_driver.h"

namespace {

std::string Hex4(uint16_t value) {
    // Four hex digits and the terminator need 5 bytes, as a uint16_t ends at ffff; 0x0600 gives
    // "0600".
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

const char* ChipInSentence(uint32_t type) {
    const FtdiChip* chip = FtdiChipOfType(type);
    return chip ? chip->inSentence : "an FTDI chip of a release this program does not know";
}

}  // namespace

std::string FtdiInstallRuleAdvice() {
    return "install the udev rule: sudo cp data/60-zal-ftdi.rules /etc/udev/rules.d/ && "
           "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb, "
           "then unplug the converter and plug it in again";
}

std::string FtdiNoConverterReason(const std::string& serialFilter, size_t unreadableSerials) {
    if (serialFilter.empty()) return "no FTDI converter attached";
    if (serialFilter[0] == '@') return "no FTDI converter attached at USB port " + serialFilter.substr(1);
    std::string reason = "no FTDI converter with serial number " + serialFilter + " attached";
    // A converter whose serial number was unreadable may be the wanted one, so the message gives
    // their count and the remedy instead of just denying a match.
    if (unreadableSerials > 0) {
        reason += " (the serial number of " + std::to_string(unreadableSerials) +
                  " converter(s) could not be read: permission denied; " + FtdiInstallRuleAdvice() + ")";
    }
    return reason;
}

std::string FtdiNoSuchPositionReason(int index, size_t attached) {
    return "no FTDI converter at list position " + std::to_string(index) + " (" + std::to_string(attached) +
           " attached)";
}

std::string FtdiPermissionReason(const std::string& node) {
    return "permission denied on " + node + ": " + FtdiInstallRuleAdvice();
}

std::string FtdiBusyReason(const std::string& node) {
    return "device busy: another program is using the converter at " + node +
           " (its USB interface is claimed); close that program and try again";
}

std::string FtdiChipRefusal(uint32_t type, uint16_t productId, uint16_t bcdDevice) {
    // Callers take an empty string as acceptance, so every other type, FT_DEVICE_UNKNOWN included,
    // must fall through to the refusal text.
    if (type == FT_DEVICE_232R || type == FT_DEVICE_BM) return {};
    return std::string("refused the converter 0403:") + Hex4(productId) + " (release " + Hex4(bcdDevice) + "), " +
           ChipInSentence(type) +
           ": its EEPROM is not laid out like the FT232R's, whose pin functions this program rewrites, "
           "so its pins cannot be configured (supported: FT232R, and FT232BM without pin configuration)";
}

std::string FtdiDisconnectedReason(const std::string& what) { return ConverterDisconnectedReason(what); }

