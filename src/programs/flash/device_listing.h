// --list, and the device strings that stand for several devices (ftdi:*).
#pragma once

#include <string>
#include <vector>

int ListDevicesCommand(bool json);
// Replaces each ftdi:* by one device string per attached FTDI converter. Refuses a device named
// twice. 0, or the exit status to end with (*error says why).
int ExpandDeviceStrings(const std::vector<std::string>& given, std::vector<std::string>* devices, std::string* error);
