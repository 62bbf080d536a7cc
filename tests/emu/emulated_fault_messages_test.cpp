// What zal-flash tells the operator when the converter fails under it, against the emulated
// FT232R: the driver's reason on standard error and in the JSON result, the pins said to be left
// changed exactly when the EEPROM the run leaves behind holds the bus configuration, and faults
// that reach past the port cycle of a bus upgrade into its data phase and its final pin restore.
#include <gtest/gtest.h>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDirect = "timeout 60 ./zal-flash --json --device ftdi samples/sample-direct.zal";
constexpr const char* kSegmented = "timeout 60 ./zal-flash --json --device ftdi samples/sample-segmented.chy";
constexpr const char* kPinsLeft = "pins could not be put back";
constexpr const char* kAwaitReplug = "port reset that applies it failed";
constexpr uint16_t kBusPinWord = 0xAAAA;  // all four in I/O mode

struct MessageCase {
    const char* name;
    const char* scenario;
    const char* command;
    int status;                        // 1 the upgrade failed, 3 no device could be opened
    std::vector<std::string> said;     // on standard error, and the first also in the JSON reason
    std::vector<std::string> notSaid;  // on standard error
    uint16_t pinWordAfter;             // the EEPROM's pin word the run leaves
    bool reachedDataPhase;             // frames or blocks went out before the fault
};

nlohmann::json ResultEvent(const std::string& out) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "result") return event;
    }
    return nullptr;
}

uint16_t PinWord(const nlohmann::json& report) { return EmuWords(report["eeprom"]).at(kEmuPinWord); }

TEST(EmulatedFaultMessagesTest, EachFaultIsToldAsItHappened) {
    // clang-format off
    const MessageCase cases[] = {
        {"cable pulled in a direct upgrade", "Unplug = 3000\nRequestDelay = 0.05\n", kDirect, 1,
         {"the converter was disconnected"}, {"cannot read the converter's EEPROM", kPinsLeft}, kEmuDirectPinWord, true},
        {"cable pulled in a bus upgrade's data phase", "Unplug = 600\n", kSegmented, 1,
         {"the converter was disconnected", kPinsLeft}, {"cannot read the converter's EEPROM"}, kBusPinWord, true},
        {"blank EEPROM", "Eeprom = blank\n", kDirect, 1,
         {"EEPROM is blank", "without the transmit enable on CBUS2"}, {kPinsLeft}, 0xFFFF, false},
        {"stall at open (latency timer)", "Stall = 0x09\n", kDirect, 3,
         {"the converter failed when asked to set its latency timer"}, {}, kEmuDirectPinWord, false},
        {"stall at open (baud rate)", "Stall = 0x03:2\n", kSegmented, 3,
         {"the converter failed when asked to set its baud rate"}, {}, kEmuDirectPinWord, false},
        {"stall in the data phase, after the port cycle", "Stall = 0x03:8\n", kSegmented, 1,
         {"the converter failed when asked to set its baud rate"}, {kPinsLeft}, kEmuDirectPinWord, true},
        {"EEPROM write stalls in the final pin restore", "Stall = 0x91:3\n", kSegmented, 1,
         {"cannot write word 10 of the converter's EEPROM", kPinsLeft}, {}, kBusPinWord, true},
        {"port reset fails after the pins were written back", "Stall = 0x09:3\n", kSegmented, 1,
         {"the converter failed when asked to set its latency timer", kAwaitReplug}, {kPinsLeft}, kEmuDirectPinWord,
         true},
    };
    // clang-format on
    const fs::path dir = fs::temp_directory_path() / ("zal-emu-messages-" + std::to_string(getpid()));
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EmulatedRun r = RunEmulated(dir, c.scenario, c.command);
        ASSERT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& text : c.said) {
            EXPECT_NE(r.err.find(text), std::string::npos) << text << "\nin:\n" << r.err;
        }
        for (const std::string& text : c.notSaid) {
            EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\nin:\n" << r.err;
        }
        const nlohmann::json result = ResultEvent(r.out);
        ASSERT_TRUE(result.is_object()) << r.out;
        EXPECT_NE(result.value("reason", "").find(c.said.front()), std::string::npos) << result.dump();
        ASSERT_TRUE(r.report.is_object()) << r.err;
        EXPECT_EQ(PinWord(r.report), c.pinWordAfter);
        bool sent = false;
        for (const auto& chunk : r.report["line"]) sent = sent || chunk["hex"].get<std::string>().size() > 2;
        EXPECT_EQ(sent, c.reachedDataPhase);
    }
    fs::remove_all(dir);
}

}  // namespace
