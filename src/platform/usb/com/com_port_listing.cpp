// The COM ports Windows knows: those its serial drivers have announced in the registry
// (HARDWARE\DEVICEMAP\SERIALCOMM, where the FTDI driver's virtual COM ports appear as \Device\VCPn),
// and any other DOS device named COM1 to COM256. Listing opens no port.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/usb/device_listing.h"

namespace {

// COM1 to COM256: the numbers Windows gives serial ports.
constexpr int kHighestPort = 256;

// The number of "COMn"; 0 for any other name.
int PortNumber(const std::string& name) {
    if (name.size() < 4 || _strnicmp(name.c_str(), "COM", 3) != 0) return 0;
    for (size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return 0;
    return std::atoi(name.c_str() + 3);
}

// Port name -> the driver's name for the device behind it.
void FromRegistry(std::map<std::string, std::string>* ports) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char device[256], port[64];
        DWORD deviceLength = sizeof device, portLength = sizeof port, type = 0;
        const LONG rc = RegEnumValueA(key, index, device, &deviceLength, nullptr, &type, reinterpret_cast<BYTE*>(port),
                                      &portLength);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ || portLength == 0) continue;
        const std::string name(port, strnlen(port, portLength));
        if (PortNumber(name) > 0) (*ports)[name] = std::string(device, deviceLength);
    }
    RegCloseKey(key);
}

// Asked name by name: the list of every DOS device (QueryDosDevice without a name) leaves out
// ports some systems define, Wine's among them.
void FromDosDevices(std::map<std::string, std::string>* ports) {
    for (int number = 1; number <= kHighestPort; ++number) {
        const std::string name = "COM" + std::to_string(number);
        char target[512] = "";
        if (ports->count(name) || QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
        (*ports)[name] = target;
    }
}

}  // namespace

std::vector<AttachedDevice> ListUsbSerialPorts() {
    std::map<std::string, std::string> found;
    FromRegistry(&found);
    FromDosDevices(&found);
    std::vector<AttachedDevice> ports;
    for (const auto& [name, device] : found) {
        AttachedDevice port;
        port.kind = "serial";
        port.path = name;
        port.deviceString = "serial:" + name;
        port.description = device.rfind("\\Device\\VCP", 0) == 0 ? "FTDI virtual COM port (" + device + ")" : device;
        ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end(),
              [](const AttachedDevice& a, const AttachedDevice& b) { return PortNumber(a.path) < PortNumber(b.path); });
    return ports;
}
