// Reasons both FTDI backends give in the same words, so one event reads the same on Linux and on
// Windows.
#pragma once

#include <string>

// The converter left the bus (its cable pulled, its power lost) while the program asked it to `what`.
std::string ConverterDisconnectedReason(const std::string& what);
// New pin functions were written but could not be confirmed in effect: notCycled says why the port
// was not cycled, advice how this site can have it cycled.
std::string PinsUnconfirmedReason(const std::string& notCycled, const std::string& advice);
