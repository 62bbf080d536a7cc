// The chip model's TX line: the target takes bytes only at the rate its receiver runs, so a
// divisor libftdi got wrong shows up as garbage, and a break sent at the wrong rate is no break.
#include <gtest/gtest.h>

#include "ft232r_model.h"

namespace {

void Vendor(Ft232rModel& chip, uint8_t request, uint16_t value, uint16_t index = 0) {
    const uint8_t setup[8] = {0x40,
                              request,
                              static_cast<uint8_t>(value),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index),
                              static_cast<uint8_t>(index >> 8),
                              0,
                              0};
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

// libftdi 1.5 names the purge values from the chip's side: ftdi_tciflush sends 2 (what came in
// from the line for the host), ftdi_tcoflush 1 (what the host sent for the line).
TEST(Ft232rModelTest, PurgeValuesDropWhatLibftdiMeansThemTo) {
    struct PurgeCase {
        const char* name;
        uint16_t value;
        bool dropsReceived;
        bool dropsTransmit;
    };
    const PurgeCase cases[] = {
        {"ftdi_tciflush", 2, true, false},
        {"ftdi_tcoflush", 1, false, true},
        {"SIO reset", 0, true, true},
    };
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EmuScenario scenario;
        scenario.stale = {0x41, 0x42, 0x43};
        Ft232rModel chip(scenario);
        Vendor(chip, 0x00, 0);  // the open's reset: the target's stale bytes start to arrive
        const std::vector<uint8_t> out(100, 0x55);
        chip.BulkOut(out.data(), out.size());
        while (chip.Now() < 0.01) {
        }
        Vendor(chip, 0x00, c.value);
        EXPECT_EQ(chip.Transmitting(), !c.dropsTransmit);
        std::vector<uint8_t> packets;
        ASSERT_TRUE(chip.BulkIn(64, -1, &packets));  // submitted long enough ago for the latency timer
        EXPECT_EQ(packets.size(), c.dropsReceived ? 2u : 5u) << "two status bytes, then what is left";
    }
}

std::vector<uint8_t> StringDescriptor(Ft232rModel& chip, uint8_t index) {
    const uint8_t setup[8] = {0x80, 0x06, index, 0x03, 0x09, 0x04, 255, 0};
    const EmuControlResult r = chip.Control(setup, {});
    return r.stall ? std::vector<uint8_t>{} : r.data;
}

TEST(Ft232rModelTest, TheUsbStringsAreTheEepromsAsTheChipLastReadIt) {
    struct StringCase {
        const char* name;
        const char* serialKey;
        const char* eepromKey;
        uint8_t serialIndex;          // in the device descriptor
        std::vector<uint8_t> serial;  // its string descriptor
    };
    const StringCase cases[] = {
        {"intact", nullptr, nullptr, 3, {10, 0x03, 'Z', 0, 'A', 0, 'L', 0, '1', 0}},
        {"empty", "empty", nullptr, 3, {2, 0x03}},
        {"damaged", "damaged", nullptr, 3, {10, 0x00, 'Z', 0, 'A', 0, 'L', 0, '1', 0}},
        {"blank EEPROM: built-in strings, no serial number", nullptr, "blank", 0, {}},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        EmuScenario scenario;
        std::string error;
        ASSERT_TRUE(ApplyEmuScenarioKey("Serial", "ZAL1", &scenario, &error));
        if (c.serialKey != nullptr) {
            ASSERT_TRUE(ApplyEmuScenarioKey("SerialString", c.serialKey, &scenario, &error));
        }
        if (c.eepromKey != nullptr) {
            ASSERT_TRUE(ApplyEmuScenarioKey("Eeprom", c.eepromKey, &scenario, &error));
        }
        Ft232rModel chip(scenario);
        EXPECT_EQ(chip.DeviceDescriptor()[16], c.serialIndex);
        EXPECT_EQ(StringDescriptor(chip, 3), c.serial);
        EXPECT_EQ(StringDescriptor(chip, 2).size(), 2 + 2 * std::string("FT232R USB UART").size());
    }
    // A changed EEPROM shows only once the chip reads it again.
    EmuScenario scenario;
    Ft232rModel chip(scenario);
    const std::vector<uint8_t> before = StringDescriptor(chip, 3);
    auto words = chip.Eeprom();
    words[0x0A / 2] &= static_cast<uint16_t>(~0x0008);  // the serial number string switched off
    Vendor(chip, 0x91, words[0x0A / 2], 0x0A / 2);
    Vendor(chip, 0x91, EmuEepromChecksum(words.data(), kEmuUserEepromWords), kEmuUserEepromWords - 1);
    EXPECT_EQ(StringDescriptor(chip, 3), before);
    chip.Enumerate();
    EXPECT_EQ(chip.DeviceDescriptor()[16], 0);
}

}  // namespace
