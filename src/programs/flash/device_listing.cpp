/*
 * Lists the attached devices as JSON events or as a table, and expands the device strings a run
 * was given into the devices it works on. Both functions take a fresh listing from the USB layer
 * when called and keep nothing between calls. Their results are exit statuses, except that the
 * expansion answers 0 when the run may go on.
 */
#include "programs/flash/device_listing.h"

#include <algorithm>
#include <cstdio>

#include "app/printable_text.h"
#include "platform/usb/device_listing.h"
#include "programs/flash/flash_upgrade.h"
#include "programs/flash/json_events.h"
#include "programs/flash/standard_output.h"

int ListDevicesCommand(bool json) {
    const std::vector<AttachedDevice> devices = ListAttachedDevices();
    if (json) {
        for (const AttachedDevice& d : devices) {
            JsonEvent e = NewJsonEvent("device");
            e["device"] = d.deviceString;
            e["kind"] = d.kind;
            // Empty chip, path, reason and pins are left out of the event, so a reader must take
            // these keys as optional; the other keys are set for every device.
            if (!d.chip.empty()) e["chip"] = d.chip;
            PutJsonText(e, "serial", d.serialNumber);
            PutJsonText(e, "description", d.description);
            e["location"] = d.location;
            if (!d.path.empty()) e["path"] = d.path;
            e["accessible"] = d.accessible;
            if (!d.reason.empty()) e["reason"] = d.reason;
            if (!d.pins.empty()) e["pins"] = d.pins;
            EmitJsonEvent(e);
        }
        // Listing counts as success even if no device was found: JSON then has no event, where the
        // table prints a sentence.
        return kExitUpgraded;
    }
    if (devices.empty()) {
        WriteStandardOutput("No FTDI converter and no USB serial port attached.\n");
        return kExitUpgraded;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-28s  %-10s  %-16s  %-10s  %-7s  %s\n", "DEVICE", "CHIP", "SERIAL", "LOCATION",
                  "PINS", "DESCRIPTION");
    WriteStandardOutput(line);
    for (const AttachedDevice& d : devices) {
        // Serial numbers and descriptions are the chip's own strings: shown escaped, a control byte
        // in one can neither forge a row nor reach the terminal.
        const std::string device = PrintableText(d.deviceString), serial = PrintableText(d.serialNumber);
        const std::string location = PrintableText(d.location), description = PrintableText(d.description);
        std::snprintf(line, sizeof line, "%-28s  %-10s  %-16s  %-10s  %-7s  %s\n", device.c_str(),
                      d.chip.empty() ? "-" : d.chip.c_str(), serial.empty() ? "-" : serial.c_str(), location.c_str(),
                      d.pins.empty() ? "-" : d.pins.c_str(), description.c_str());
        WriteStandardOutput(line);
        // The reason gets an indented line below its row, so the columns stay the same for usable
        // and unusable devices.
        if (!d.accessible) WriteStandardOutput("    not usable by this user: " + PrintableText(d.reason) + "\n");
    }
    return kExitUpgraded;
}

// The output is cleared before the input is read, so the two must not be the same vector. On a
// refusal it keeps what was gathered so far; use it only after a 0.
int ExpandDeviceStrings(const std::vector<std::string>& given, std::vector<std::string>* devices, std::string* error) {
    devices->clear();
    for (const std::string& device : given) {
        if (device != "ftdi:*") {
            devices->push_back(device);
            continue;
        }
        // Only the exact string "ftdi:*" gets here, and finding no converter ends the expansion at
        // once, even if other devices were named.
        const std::vector<AttachedDevice> converters = ListFtdiConverters();
        if (converters.empty()) {
            *error = "ftdi:*: no FTDI converter attached";
            return kExitNoDevice;
        }
        for (const AttachedDevice& c : converters) devices->push_back(c.deviceString);
    }
    // Checked after the expansion, so a converter named by its own string beside "ftdi:*" is
    // refused too, as is "ftdi:*" given twice. The search starts one past i, or each entry would
    // find itself.
    for (size_t i = 0; i < devices->size(); ++i) {
        if (std::find(devices->begin() + static_cast<long>(i) + 1, devices->end(), (*devices)[i]) != devices->end()) {
            *error = "the device " + (*devices)[i] + " is named twice; each device is upgraded once";
            return kExitNotSent;
        }
    }
    return 0;
}
