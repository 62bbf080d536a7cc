// USB serial ports, found through sysfs: each tty whose device sits on a USB interface.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/usb/device_listing.h"

namespace fs = std::filesystem;

namespace {

// The first line without its newline; empty when the file is absent or cannot be read.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

// The USB device (the folder holding idVendor) above a tty's device folder.
fs::path UsbDeviceOf(fs::path folder) {
    std::error_code error;
    // The device entry is a symbolic link, so it must be resolved first: parent_path() works on
    // the text alone and would climb /sys/class/tty instead of the device tree.
    folder = fs::canonical(folder, error);
    if (error) return {};
    for (int up = 0; up < 6 && !folder.empty() && folder != folder.root_path(); ++up, folder = folder.parent_path())
        if (fs::exists(folder / "idVendor")) return folder;
    return {};
}

}  // namespace

std::vector<AttachedDevice> ListUsbSerialPorts() {
    std::vector<AttachedDevice> ports;
    std::error_code error;
    // With the error code passed, a missing /sys/class/tty gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator("/sys/class/tty", error)) {
        const fs::path device = entry.path() / "device";
        // Virtual terminals have no device entry and drop out here; ports with no idVendor folder
        // close above them drop out below.
        if (!fs::exists(device)) continue;
        const fs::path usb = UsbDeviceOf(device);
        if (usb.empty()) continue;
        AttachedDevice port;
        port.kind = "serial";
        port.path = "/dev/" + entry.path().filename().string();
        port.deviceString = "serial:" + port.path;
        port.serialNumber = Attribute(usb / "serial");
        port.description = Attribute(usb / "product");
        port.location = usb.filename().string();
        if (access(port.path.c_str(), R_OK | W_OK) != 0) {
            port.accessible = false;
            port.reason =
                "permission denied: add the user to the dialout group (sudo usermod -aG dialout $USER), "
                "then log in again";
        }
        ports.push_back(port);
    }
    // Directory order is unspecified. The order by path is textual, so /dev/ttyUSB10 comes before
    // /dev/ttyUSB2.
    std::sort(ports.begin(), ports.end(),
              [](const AttachedDevice& a, const AttachedDevice& b) { return a.path < b.path; });
    return ports;
}
