// The baud rate divisor the chip decodes, against the worked divisors of FTDI's AN232B-05.
#include <gtest/gtest.h>

#include "ft232r_baud.h"

namespace {

struct DivisorCase {
    uint16_t value;
    uint16_t index;
    double baud;
};

TEST(Ft232rBaudTest, DecodesTheApplicationNotesDivisors) {
    const DivisorCase cases[] = {
        {0x0000, 0, 3000000.0},                    // divisor 0: 3 Mbaud
        {0x0001, 0, 2000000.0},                    // divisor 1: 2 Mbaud
        {0x4138, 0, 3000000.0 / 312.5},            // 9600: 312.5 (fraction code 1, 1/2)
        {0x001A, 0, 3000000.0 / 26.0},             // 115200: 26
        {0x000C, 0, 250000.0},                     // 250000: 12
        {0x0032, 0, 60000.0},                      // 60000: 50
        {0x8000 | 0x0010, 0, 3000000.0 / 16.25},   // code 2: 1/4
        {0xC000 | 0x0010, 0, 3000000.0 / 16.125},  // code 3: 1/8
        {0x0000 | 0x0010, 1, 3000000.0 / 16.375},  // code 4 (wIndex bit 0): 3/8
        {0x4000 | 0x0010, 1, 3000000.0 / 16.625},  // code 5: 5/8
        {0x8000 | 0x0010, 1, 3000000.0 / 16.75},   // code 6: 3/4
        {0xC000 | 0x0010, 1, 3000000.0 / 16.875},  // code 7: 7/8
        {0x4001, 0, 0.0},                          // 1 with a fraction: not a rate the chip runs
    };
    for (const DivisorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << "/" << c.index);
        EXPECT_DOUBLE_EQ(Ft232rBaudFromDivisor(c.value, c.index), c.baud);
    }
}

}  // namespace
