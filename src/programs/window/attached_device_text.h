// One attached device as the device choice lists it: the string that selects it, then what it
// is, where, and why it may not be used.
#pragma once

#include <string>

#include "platform/usb/device_listing.h"

std::string AttachedDeviceText(const AttachedDevice& device);
