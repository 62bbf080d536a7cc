// Faults at the USB level, against the emulated converter: each ends in a failure the operator is
// told about (or, for the faults the backend gets past, a success), never a hang, and never a
// frame sent on a converter whose configuration could not be made right.
#include <gtest/gtest.h>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlash = "timeout 60 ./zal-flash --device ftdi ";
constexpr const char* kProbe = "timeout 60 ./zal-emu-probe ";
constexpr int kTimedOut = 124;

struct FaultCase {
    const char* name;
    const char* scenario;
    std::string command;
    int status;                       // zal-flash: 1, the upgrade ran and failed
    std::vector<std::string> output;  // lines (or parts) standard output must hold
    bool nothingSent;                 // no byte reached the line
};

TEST(EmulatedFaultTest, EachFaultEndsAsItShould) {
    const std::string segmented = std::string(kFlash) + "samples/sample-segmented.chy";
    const std::string direct = std::string(kFlash) + "samples/sample-direct.zal";
    // clang-format off
    const FaultCase cases[] = {
        {"cable pulled mid-transfer", "Unplug = 3000\nRequestDelay = 0.05\n", direct, 1, {"FAILED"}, false},
        {"cable pulled, another converter plugged in", "Unplug = 3000\nReplug = 1\n",
         std::string(kProbe) + "pull-and-reopen", 0,
         {"write 4 the converter was disconnected", "reopen 0 \n", "close 0 \n"}, false},
        {"stalled vendor request (bit mode)", "Stall = 0x0B:2\n", segmented, 1, {"FAILED"}, true},
        {"EEPROM reads back different", "Eeprom = sticky\n", segmented, 1, {"FAILED"}, true},
        {"EEPROM reads back different, the reason", "Eeprom = sticky\n", std::string(kProbe) + "program", 0,
         {"program 12 the converter's EEPROM reads back different after the write: word 10 holds"}, true},
        {"blank EEPROM", "Eeprom = blank\n", segmented, 1, {"FAILED"}, true},
        {"blank EEPROM, the reason", "Eeprom = blank\n", std::string(kProbe) + "program", 0,
         {"read 11 the converter's EEPROM is blank"}, true},
        {"FT-X chip refused", "Chip = X\n", std::string(kProbe) + "open", 0,
         {"open 3 refused the converter 0403:6015 (release 1000), an FT-X series chip"}, true},
        {"FT232H refused", "Chip = H\n", std::string(kProbe) + "open", 0,
         {"open 3 refused the converter 0403:6014 (release 0900), an FT232H"}, true},
        {"transmitter never empties", "TxStuck = 1\n", segmented, 1, {"FAILED"}, false},
        {"no converter attached", "Count = 0\n", std::string(kProbe) + "open", 0,
         {"open 2 no FTDI converter attached\n"}, true},
        {"no converter with that serial number", "", std::string(kProbe) + "open ZZZ", 0,
         {"open 2 no FTDI converter with serial number ZZZ attached\n"}, true},
        {"converter in use by another program", "",
         "sh -c '" + std::string(kProbe) + "hold 3 & sleep 1; " + kProbe + "open; wait'", 0,
         {"open 3 device busy: another program is using the converter at /dev/bus/usb/001/002"}, true},
        {"chip without a serial number, found again where it is plugged in", "Serial = -\n", segmented, 0, {}, false},
        // Strings a failed write has left empty or damaged read as no serial number: the chip is
        // found again after each port cycle where it is plugged in.
        {"empty serial number string, found again where it is plugged in", "SerialString = empty\n", segmented, 0, {},
         false},
        {"damaged serial number string, found again where it is plugged in", "SerialString = damaged\n", segmented, 0,
         {}, false},
    };
    // clang-format on
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EmulatedRun r = RunEmulated(fs::temp_directory_path() / ("zal-emu-fault-" + std::to_string(getpid())),
                                          c.scenario, c.command);
        EXPECT_NE(r.status, kTimedOut) << "no hang";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& part : c.output)
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
        if (c.nothingSent && r.report.is_object()) {
            for (const auto& chunk : r.report["line"]) EXPECT_EQ(chunk["hex"], "") << chunk.dump();
        }
    }
    fs::remove_all(fs::temp_directory_path() / ("zal-emu-fault-" + std::to_string(getpid())));
}

// A converter whose serial number string reads empty is found again where it is plugged in, not
// taken for another converter without one (or with the serial number it used to have).
TEST(EmulatedFaultTest, AConverterWithoutItsSerialNumberIsNeverTakenForAnother) {
    struct Case {
        const char* name;
        const char* scenario;
    };
    const Case cases[] = {
        {"empty string, another converter without one", "SerialString = empty\nOther = -\n"},
        {"damaged string, another converter with its old serial number", "SerialString = damaged\nOther = ZS000001\n"},
    };
    const fs::path dir = fs::temp_directory_path() / ("zal-emu-other-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // By where it is plugged in: "ftdi" alone might pick the other one.
        const EmulatedRun r =
            RunEmulated(dir, c.scenario, "timeout 60 ./zal-flash --device ftdi:@1-1 samples/sample-segmented.chy");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.report["devices"], 3) << "found again after each of the two port cycles";
        EXPECT_FALSE(r.report["bus"]["frames"].empty());
        EXPECT_EQ(r.report["other"]["out_bytes"], 0);
        EXPECT_TRUE(r.report["other"]["eeprom_words_written"].empty());
    }
    fs::remove_all(dir);
}

}  // namespace
