// A pin change cut off between the pin word and the checksum word, on the emulated FT232R: the
// converter is not lost. The run that was cut off fails and says why; the EEPROM is repaired (its
// checksum written for the words it holds, and said so) and put back to the direct pins; the next
// run upgrades. (The emulated chip counts its stalls afresh after each port cycle, so the next run
// is a direct one, which writes nothing.)
#include <gtest/gtest.h>

#include "emulated_run.h"
#include "ft232r_model.h"

namespace fs = std::filesystem;

namespace {

TEST(EmulatedEepromRepairTest, AChecksumWriteStalledIsRepairedAndTheNextRunUpgrades) {
    const fs::path dir = fs::temp_directory_path() / ("zal-emu-repair-" + std::to_string(getpid()));
    // The second EEPROM word write is the checksum of the bus upgrade's pin change.
    const EmulatedRun r = RunEmulated(dir, "Stall = 0x91:2\nRequestDelay = 0.05\n",
                                      "sh -c 'timeout 60 ./zal-flash --device ftdi samples/sample-segmented.chy; "
                                      "echo \"first run: $?\"; "
                                      "timeout 60 ./zal-flash --device ftdi samples/sample-direct.zal'");
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 0) << "the next run upgrades\n" << r.out << r.err;
    EXPECT_NE(r.out.find("first run: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cannot write word 63"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("checksum has been repaired"), std::string::npos) << r.err;
    ASSERT_TRUE(r.report.is_object()) << r.err;
    const auto words = EmuWords(r.report["eeprom"]);
    ASSERT_EQ(words.size(), kEmuUserEepromWords);
    EXPECT_EQ(words[kEmuChecksumWord], EmuEepromChecksum(words.data(), words.size()));
    EXPECT_EQ(r.report["eeprom"], r.report["eeprom_initial"]) << "back to the direct pins, nothing else changed";
    // Pin word, then (the stalled checksum not counted) the repair alone, then the close's change.
    EXPECT_EQ(r.report["eeprom_words_written"].get<std::vector<uint16_t>>(),
              (std::vector<uint16_t>{kEmuPinWord, kEmuChecksumWord, kEmuPinWord, kEmuChecksumWord}));
    EXPECT_EQ(r.report["active_cbus"], (std::vector<int>{2, 3, 0, 1}));
}

}  // namespace
