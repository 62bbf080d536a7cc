// A bus upgrade rewrites the converter's pins twice (the bus configuration at the open, the direct
// one at the close): against the emulated FT232R, for serial numbers of every length up to what the
// EEPROM's string area holds beside its manufacturer and description, the device string naming the
// whole serial number finds the converter, and only the pin word and the checksum are ever written,
// so the EEPROM ends as it began.
#include <gtest/gtest.h>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

// The factory image's string area (0x18 to 0x7E) holds "FTDI" and "FT232R USB UART" as USB string
// descriptors (2 bytes + 2 per character) before the serial number's.
constexpr size_t kLongestSerial = (0x7E - 0x18 - (2 + 2 * 4) - (2 + 2 * 15) - 2) / 2;

TEST(EmulatedSerialNumberTest, APinChangeKeepsEverySerialNumberWhole) {
    const fs::path dir = fs::temp_directory_path() / ("zal-emu-serial-" + std::to_string(getpid()));
    for (size_t length : {size_t{1}, size_t{8}, size_t{15}, size_t{16}, kLongestSerial}) {
        std::string serial;
        for (size_t i = 0; i < length; ++i) serial.push_back("ZS0123456789ABCDEFGHJKLMNPQRTUVWXY"[i % 34]);
        SCOPED_TRACE(serial);
        const EmulatedRun r =
            RunEmulated(dir, "Serial = " + serial + "\n",
                        "timeout 60 ./zal-flash --device 'ftdi:" + serial + "' samples/sample-segmented.chy");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(r.report.is_object()) << r.err;
        EXPECT_EQ(r.report["eeprom"], r.report["eeprom_initial"]) << "the EEPROM ends as it began";
        const auto written = r.report["eeprom_words_written"].get<std::vector<uint16_t>>();
        EXPECT_FALSE(written.empty()) << "the bus configuration was written";
        for (uint16_t w : written) EXPECT_TRUE(w == kEmuPinWord || w == kEmuChecksumWord) << "word " << w << " written";
    }
    fs::remove_all(dir);
}

}  // namespace
