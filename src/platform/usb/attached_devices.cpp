/*
 * Joins the FTDI converters and the serial ports into one list, converters first.
 */
#include "platform/usb/device_listing.h"

#include <utility>

std::vector<AttachedDevice> ListAttachedDevices() {
    std::vector<AttachedDevice> devices = ListFtdiConverters();
    for (AttachedDevice& port : ListUsbSerialPorts()) devices.push_back(std::move(port));
    return devices;
}
