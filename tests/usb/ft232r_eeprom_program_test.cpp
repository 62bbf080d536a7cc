// The EEPROM procedure both FTDI backends share, against a chip whose words a test holds: what is
// written and in which order, the read-back, and which invalid images are repaired or refused.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "platform/usb/ft232r_eeprom_program.h"

namespace {

constexpr size_t kPinWord = 10;
constexpr size_t kChecksumWord = 63;
constexpr std::array<uint8_t, 4> kDirect = {2, 3, 0, 1};
constexpr std::array<uint8_t, 4> kBus = {10, 10, 10, 10};

// A chip's EEPROM as the backends reach it. Writes can be made to fail or to leave no trace.
class FakeEeprom final : public Ft232rEepromWords {
public:
    void NoteFailure(const std::string& why) override { reason = why; }
    FT_STATUS ReadImage(Ft232rEepromImage* out) override {
        *out = image;
        return FT_OK;
    }
    FT_STATUS WriteWord(size_t word, uint16_t value) override {
        if (written.size() + 1 == failWrite) {
            NoteFailure("write failed");
            return FT_EEPROM_WRITE_FAILED;
        }
        written.push_back(word);
        if (!sticky) {
            image[2 * word] = static_cast<uint8_t>(value & 0xFF);
            image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
        }
        return FT_OK;
    }
    Ft232rEepromImage image{};
    std::vector<size_t> written;
    std::string reason;    // why the last step failed, as a backend would keep it
    size_t failWrite = 0;  // the n-th write (from 1) fails; 0: none
    bool sticky = false;   // written words read back as before
};

// A factory-like image: ids, strings, the given pins, a valid checksum.
Ft232rEepromImage Image(const std::array<uint8_t, 4>& pins, const std::string& serial = "ZS000001") {
    Ft232rEepromImage image{};
    const uint8_t header[] = {0x00, 0x40, 0x03, 0x04, 0x01, 0x60, 0x00, 0x06, 0xA0, 0x2D, 0x08, 0x00, 0x00, 0x02};
    std::copy(std::begin(header), std::end(header), image.begin());
    Ft232rStrings strings{"FTDI", "FT232R USB UART", serial};
    PatchFt232rStrings(&image, strings);
    PatchFt232rCbusFunctions(&image, pins);
    FtdiEepromStoreChecksum(image.data(), image.size());
    return image;
}

FtProgramData Record(const std::array<uint8_t, 4>& pins) {
    FtProgramData data{};
    data.cbus0 = pins[0];
    data.cbus1 = pins[1];
    data.cbus2 = pins[2];
    data.cbus3 = pins[3];
    return data;  // no text buffers: the strings stay as the chip holds them
}

TEST(Ft232rEepromProgram, WritesOnlyThePinWordThenTheChecksumAndReadsBack) {
    FakeEeprom chip;
    chip.image = Image(kDirect);
    std::string serial;
    ASSERT_EQ(ProgramFt232rEeprom(chip, Record(kBus), &serial), FT_OK);
    EXPECT_EQ(chip.written, (std::vector<size_t>{kPinWord, kChecksumWord}));
    EXPECT_EQ(chip.image, Image(kBus));
    EXPECT_EQ(serial, "ZS000001");

    chip.written.clear();
    ASSERT_EQ(ProgramFt232rEeprom(chip, Record(kBus), nullptr), FT_OK);
    EXPECT_TRUE(chip.written.empty()) << "an image that needs no change is not written";
}

// The record as the device link fills it: the texts cut to its buffers, the serial number to 15
// characters. A pin change through it, either way, writes the pin word and the checksum only, and
// the chip keeps every string whole, up to the longest serial number the string area holds beside
// these manufacturer and description strings.
TEST(Ft232rEepromProgram, APinChangeKeepsTheStringsWhateverTheSerialNumbersLength) {
    const size_t longest = (kFt232rStringAreaEnd - kFt232rStringAreaStart - (2 + 2 * 4) - (2 + 2 * 15) - 2) / 2;
    for (size_t length : {size_t{1}, size_t{8}, size_t{15}, size_t{16}, size_t{20}, longest}) {
        std::string serial;
        for (size_t i = 0; i < length; ++i) serial.push_back(static_cast<char>('A' + i % 26));
        SCOPED_TRACE(serial);
        for (const auto& [from, to] : {std::pair{kDirect, kBus}, std::pair{kBus, kDirect}}) {
            FakeEeprom chip;
            chip.image = Image(from, serial);
            ASSERT_EQ(ReadFt232rStrings(chip.image).serialNumber, serial) << "the image holds it whole";
            char manufacturer[32], manufacturerId[16], description[64], serialNumber[1600];
            FtProgramData data{};
            data.manufacturer = manufacturer;
            data.manufacturerId = manufacturerId;
            data.description = description;
            data.serialNumber = serialNumber;
            ASSERT_EQ(ReadFt232rProgramData(chip, &data), FT_OK);
            std::memset(serialNumber + 15, 0, sizeof serialNumber - 15);
            data.cbus0 = to[0];
            data.cbus1 = to[1];
            data.cbus2 = to[2];
            data.cbus3 = to[3];
            std::string found;
            ASSERT_EQ(ProgramFt232rEeprom(chip, data, &found), FT_OK);
            EXPECT_EQ(chip.written, (std::vector<size_t>{kPinWord, kChecksumWord}));
            EXPECT_EQ(chip.image, Image(to, serial));
            EXPECT_EQ(found, serial) << "a re-enumerated chip is looked for by its whole serial number";
        }
    }
}

TEST(Ft232rEepromProgram, AWriteThatFailsOrDoesNotHoldIsReported) {
    FakeEeprom failing;
    failing.image = Image(kDirect);
    failing.failWrite = 1;
    EXPECT_EQ(ProgramFt232rEeprom(failing, Record(kBus), nullptr), FT_EEPROM_WRITE_FAILED);
    EXPECT_TRUE(failing.written.empty()) << "nothing after the pin word that failed";

    FakeEeprom sticky;
    sticky.image = Image(kDirect);
    sticky.sticky = true;
    EXPECT_EQ(ProgramFt232rEeprom(sticky, Record(kBus), nullptr), FT_EEPROM_WRITE_FAILED);
    EXPECT_NE(sticky.reason.find("reads back different"), std::string::npos) << sticky.reason;
}

// Our pin change cut off after the pin word: the pins of one configuration, the checksum of the
// other. Either way round it is repaired by the checksum alone and the record reads the pins.
TEST(Ft232rEepromProgram, OurHalfWrittenPinChangeIsRepairedByItsChecksum) {
    const std::array<std::array<uint8_t, 4>, 2> configurations = {kBus, kDirect};
    for (size_t i = 0; i < 2; ++i) {
        const auto& now = configurations[i];
        const auto& before = configurations[1 - i];
        FakeEeprom chip;
        chip.image = Image(before);
        PatchFt232rCbusFunctions(&chip.image, now);  // the pin word went out, the checksum did not
        FtProgramData data{};
        ASSERT_EQ(ReadFt232rProgramData(chip, &data), FT_OK) << i;
        EXPECT_EQ(chip.written, (std::vector<size_t>{kChecksumWord}));
        EXPECT_EQ(chip.image, Image(now));
        EXPECT_EQ((std::array<uint8_t, 4>{data.cbus0, data.cbus1, data.cbus2, data.cbus3}), now);
    }
}

TEST(Ft232rEepromProgram, AnyOtherInvalidImageIsRefusedUntouchedWithHowToRestoreIt) {
    struct Case {
        const char* name;
        Ft232rEepromImage image;
        const char* says;  // the reason names what is wrong
    };
    Ft232rEepromImage otherWord = Image(kDirect);
    otherWord[2 * 20] ^= 0x01;  // a string word changed behind the checksum's back
    Ft232rEepromImage otherPins = Image(kDirect);
    PatchFt232rCbusFunctions(&otherPins, {3, 2, 0, 1});  // pins we never write
    Ft232rEepromImage blank;
    blank.fill(0xFF);
    Ft232rEepromImage bothWords = Image(kDirect);
    PatchFt232rCbusFunctions(&bothWords, kBus);
    bothWords[2 * 20] ^= 0x01;  // our pin word, and something else changed too
    const Case cases[] = {{"another word", otherWord, "checksum is invalid"},
                          {"pins of another tool", otherPins, "checksum is invalid"},
                          {"blank", blank, "EEPROM is blank"},
                          {"pin word and another", bothWords, "checksum is invalid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEeprom chip;
        chip.image = c.image;
        FtProgramData data{};
        EXPECT_EQ(ReadFt232rProgramData(chip, &data), FT_EEPROM_READ_FAILED);
        EXPECT_EQ(ProgramFt232rEeprom(chip, Record(kBus), nullptr), FT_EEPROM_READ_FAILED);
        EXPECT_TRUE(chip.written.empty());
        EXPECT_NE(chip.reason.find(c.says), std::string::npos) << chip.reason;
        EXPECT_NE(chip.reason.find("FT_PROG"), std::string::npos) << chip.reason;
    }
}

TEST(Ft232rEepromProgram, ARepairThatCannotBeWrittenIsNoRepair) {
    FakeEeprom chip;
    chip.image = Image(kDirect);
    PatchFt232rCbusFunctions(&chip.image, kBus);
    chip.sticky = true;
    FtProgramData data{};
    EXPECT_EQ(ReadFt232rProgramData(chip, &data), FT_EEPROM_WRITE_FAILED);
    EXPECT_NE(chip.reason.find("could not be repaired"), std::string::npos) << chip.reason;
}

}  // namespace
