// The chip model's TX line: the target takes bytes only at the rate its receiver runs, so a
// divisor libftdi got wrong shows up as garbage, and a break sent at the wrong rate is no break.
#include <gtest/gtest.h>

#include "ft232r_model.h"

namespace {

void Vendor(Ft232rModel& chip, uint8_t request, uint16_t value, uint16_t index = 0) {
    const uint8_t setup[8] = {0x40, request, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0, 0};
    ASSERT_FALSE(chip.Control(setup, {}).stall);
}

constexpr uint8_t kSetBaudRate = 0x03;
constexpr uint8_t kSetData = 0x04;
constexpr uint16_t k8N2 = 0x1008;
// A bus frame as the upgrade sends it: command 2 to unit 13/1.
const std::vector<uint8_t> kFrame = {0x33, 0x54, 0x45, 0xC2, 0x0D, 0x01, 0x02, 0x00,
                                     0x00, 0x32, 0x5A, 0xA5, 0xC3, 0x3C, 0x03, 0x33};

struct RateCase {
    const char* name;
    uint16_t breakDivisor;
    uint16_t frameDivisor;
    uint32_t breaks;
    bool frameOk;
};

TEST(Ft232rModelTest, TheTargetDecodesOnlyWhatWentOutAtItsRates) {
    const RateCase cases[] = {
        {"60000 and 250000", 50, 12, 1, true},
        {"the break at 240000 (rate times 4)", 12, 12, 0, true},
        {"the frame at 1 Mbaud (rate times 4)", 50, 3, 1, false},
        {"a divisor 4 % off", 52, 12, 0, true},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ft232rModel chip(EmuScenario{});
        Vendor(chip, kSetData, k8N2);
        Vendor(chip, kSetBaudRate, c.breakDivisor);
        const uint8_t zero = 0;
        chip.BulkOut(&zero, 1);
        Vendor(chip, kSetBaudRate, c.frameDivisor);
        chip.BulkOut(kFrame.data(), kFrame.size());
        chip.Bus().Finish();
        EXPECT_EQ(chip.Bus().Breaks(), c.breaks);
        const bool ok = chip.Bus().BusFrames().size() == 1 && chip.Bus().BusFrames()[0].ok;
        EXPECT_EQ(ok, c.frameOk);
    }
}

TEST(Ft232rModelTest, NewPinFunctionsTakeEffectOnlyWhenTheChipEnumerates) {
    Ft232rModel chip(EmuScenario{});
    // Word 10: CBUS0..3 all in I/O mode (function 10), and the checksum to match.
    auto words = chip.Eeprom();
    words[10] = 0xAAAA;
    Vendor(chip, 0x91, words[10], 10);
    Vendor(chip, 0x91, EmuEepromChecksum(words.data(), kEmuUserEepromWords), kEmuUserEepromWords - 1);
    chip.BusReset();
    EXPECT_EQ(chip.ActiveCbusFunctions(), (std::array<uint8_t, 4>{2, 3, 0, 1})) << "a USB reset reads nothing";
    chip.Enumerate();
    EXPECT_EQ(chip.ActiveCbusFunctions(), (std::array<uint8_t, 4>{10, 10, 10, 10}));
    Vendor(chip, 0x91, 0x1234, 10);  // the checksum no longer matches
    chip.Enumerate();
    EXPECT_EQ(chip.ActiveCbusFunctions(), (std::array<uint8_t, 4>{3, 2, 0, 1})) << "a corrupt EEPROM: the defaults";
}

}  // namespace
