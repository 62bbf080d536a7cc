// What is attached, for `zal-flash --list`, the window's device choice and `ftdi:*`: every FTDI
// converter and every USB serial port, each with the device string that selects it. Listing opens
// nothing for writing and claims nothing: a converter in use by an upgrade is left undisturbed.
#pragma once

#include <string>
#include <vector>

struct AttachedDevice {
    std::string deviceString;  // what --device / the Device setting takes to select it
    std::string kind;          // "ftdi" or "serial"
    std::string chip;          // FT232R, FT232BM, FT-X, ... (FTDI converters)
    std::string serialNumber;
    std::string description;
    std::string location;    // the USB port as the kernel names it, e.g. 1-2.3
    std::string path;        // serial ports: /dev/ttyUSB0
    bool accessible = true;  // this user may open it
    std::string reason;      // why not, and what to do
    std::string pins;        // "direct", "bus", "other", or "" when it cannot be read without disturbing
};

std::vector<AttachedDevice> ListFtdiConverters();
std::vector<AttachedDevice> ListUsbSerialPorts();
// Both: the FTDI converters first, then the serial ports, as every list of them is shown.
std::vector<AttachedDevice> ListAttachedDevices();
