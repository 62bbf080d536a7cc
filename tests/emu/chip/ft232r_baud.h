// The FT232R's (and FT232BM's) baud rate divisor as it travels in the SET_BAUDRATE request, read
// back into the rate the chip then runs at.
//
// The chip divides its 3 MHz baud clock by n + f, n being bits 0-13 of wValue and f one of eight
// fractions picked by a 3-bit code: bits 14-15 of wValue and bit 0 of wIndex. n = 0 and n = 1
// (with no fraction) are the special rates 3 Mbaud and 2 Mbaud.
//   code      0    1    2     3      4      5      6     7
//   fraction  0    1/2  1/4   1/8    3/8    5/8    3/4   7/8
// Source: FTDI application note AN232B-05 "Configuring FT232R, FT2232 and FT232B Baud Rates".
#pragma once

#include <cstdint>

constexpr double kFt232rBaudClock = 3000000.0;

// The rate in baud, or 0 when the divisor is not one the chip can run (n = 1 with a fraction).
double Ft232rBaudFromDivisor(uint16_t wValue, uint16_t wIndex);
