/*
 * Turns the two request words into a rate by one table lookup.
 */
#include "ft232r_baud.h"

namespace {

// Eighths of a divisor step, by fraction code.
constexpr int kEighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};

}  // namespace

double Ft232rBaudFromDivisor(uint16_t wValue, uint16_t wIndex) {
    const int whole = wValue & 0x3FFF;
    const int code = (wValue >> 14) | ((wIndex & 1) << 2);
    if (whole == 0 && code == 0) return 3000000.0;
    if (whole == 1) return code == 0 ? 2000000.0 : 0.0;
    if (whole == 0) return 0.0;
    // wValue 0x4138 is 312 with code 1: 3000000 / 312.5 = 9600.
    return kFt232rBaudClock / (whole + kEighths[code] / 8.0);
}
