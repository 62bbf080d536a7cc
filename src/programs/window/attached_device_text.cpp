/*
 * Builds one line from a device's selecting string, the known facts in brackets and the reason at
 * the end, leaving out whatever is empty.
 */
#include "programs/window/attached_device_text.h"

#include <vector>

#include "app/message_tables.h"

std::string AttachedDeviceText(const AttachedDevice& device) {
    std::vector<std::string> parts;
    if (!device.chip.empty()) parts.push_back(device.chip);
    if (!device.description.empty()) parts.push_back(device.description);
    if (!device.serialNumber.empty()) parts.push_back(std::string(Message(M023)) + ' ' + device.serialNumber);
    if (!device.location.empty()) parts.push_back("USB " + device.location);
    if (!device.path.empty() && device.kind == "serial") parts.push_back(device.path);
    std::string line = device.deviceString;
    if (!parts.empty()) {
        line += "  (";
        // The comma goes before each part but the first: two parts, A and B, after the string D
        // give "D  (A, B)".
        for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
        line += ')';
    }
    if (!device.reason.empty()) line += " \xE2\x80\x94 " + device.reason;
    return line;
}
