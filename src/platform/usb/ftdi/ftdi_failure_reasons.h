// Why a converter could not be found, opened or used, in words an operator can act on. The
// backend hands them to UsbSetFailureReason; the front ends show them beside their own messages.
#pragma once

#include <cstdint>
#include <string>

// The udev rule that gives the logged-in user (and group plugdev) access to the converters.
std::string FtdiInstallRuleAdvice();

std::string FtdiNoConverterReason(const std::string& serialFilter, size_t unreadableSerials);
std::string FtdiNoSuchPositionReason(int index, size_t attached);
// node: the USB device node, e.g. /dev/bus/usb/001/007.
std::string FtdiPermissionReason(const std::string& node);
std::string FtdiBusyReason(const std::string& node);
// Empty when the chip is one the backend drives (an FT232R, or an FT232BM whose pins it leaves
// alone); otherwise which chip it is and why it is refused.
std::string FtdiChipRefusal(uint32_t type, uint16_t productId, uint16_t bcdDevice);
// The converter left the bus (its cable pulled, its power lost) while the program asked it to `what`.
std::string FtdiDisconnectedReason(const std::string& what);
