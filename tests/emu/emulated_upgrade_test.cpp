// zal-flash through the ftdi backend, the real libftdi1 and libusb, against the emulated FT232R
// (and FT232BM): what the target decoded, the rates and the break on the line, the EEPROM and
// the pins before, during and after.
#include <gtest/gtest.h>

#include <cmath>

#include "emulated_run.h"
#include "ft232r_model.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAccessCode = "ZAL_ACCESS_CODE=QXW_vorpaxient";

struct Variant {
    const char* name;
    const char* arguments;
    const char* environment;
    bool direct;
};

const Variant kVariants[] = {
    {"direct", "samples/sample-direct.zal", "", true},
    {"segmented reprogram", "samples/sample-segmented.chy", "", false},
    {"segmented application code", "--applcode --yes samples/sample-segmented.chy", kAccessCode, false},
};

struct Chip {
    const char* name;
    const char* scenario;
    bool typeZero;
};

const Chip kChips[] = {
    {"FT232R", "Chip = R\n", false},
    {"FT232BM", "Chip = BM\n", true},
};

std::vector<uint8_t> Sample(const std::string& name) {
    const std::string text = ReadWholeFile(fs::path(ZAL_BIN_DIR) / "samples" / name);
    return {text.begin(), text.end()};
}

bool Near(double baud, double nominal) { return std::fabs(baud / nominal - 1.0) < 0.03; }

class EmulatedUpgradeTest : public ::testing::Test {
protected:
    // The test's folders, all in one of its own that goes with it.
    static fs::path Root() { return fs::temp_directory_path() / ("zal-emu-" + std::to_string(getpid())); }
    fs::path Dir(const std::string& name) { return Root() / name; }
    void TearDown() override { fs::remove_all(Root()); }
};

TEST_F(EmulatedUpgradeTest, EveryVariantReachesTheTargetIntactThroughEachChip) {
    const auto direct = Sample("sample-direct.zal");
    const auto segmented = Sample("sample-segmented.chy");
    for (const Chip& chip : kChips) {
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(std::string(chip.name) + ", " + v.name);
            const EmulatedRun r = RunEmulated(Dir("run"), std::string(chip.scenario) + "RequestDelay = 0.05\n",
                                              std::string("./zal-flash --device ftdi ") + v.arguments, v.environment);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            ASSERT_TRUE(r.report.is_object()) << r.err;
            const nlohmann::json& rep = r.report;

            if (v.direct) {
                auto padded = direct;
                padded.resize((padded.size() + 127) / 128 * 128, 0);
                ASSERT_TRUE(rep["xmodem"].is_object());
                EXPECT_EQ(EmuUnhex(rep["xmodem"]["file"]), padded);
                EXPECT_TRUE(rep["xmodem"]["eot"].get<bool>());
                for (const auto& c : rep["line"]) {
                    if (c["hex"].get<std::string>().empty()) continue;
                    EXPECT_TRUE(Near(c["baud"].get<double>(), 115200)) << c.dump();
                    EXPECT_EQ(c["latency"], 2) << "the latency timer during the transfer";
                }
            } else if (chip.typeZero) {
                EXPECT_EQ(EmuUnhex(rep["bus"]["boot_memory"]), segmented);
                ASSERT_FALSE(rep["bus"]["boot_frames"].empty());
                for (const auto& f : rep["bus"]["boot_frames"]) EXPECT_TRUE(f["ok"].get<bool>()) << f.dump();
            } else {
                const auto memory = rep["bus"]["memories"];
                ASSERT_TRUE(memory.contains("3329") && memory.contains("3330")) << memory.dump();
                // Each unit's memory holds its segment at the segment's offset (a last frame may carry
                // zeros beyond it).
                const auto first = EmuUnhex(memory["3329"]);
                const auto second = EmuUnhex(memory["3330"]);
                ASSERT_GE(first.size(), 1024u);
                ASSERT_GE(second.size(), 2048u);
                EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 1024),
                          std::vector<uint8_t>(segmented.begin(), segmented.begin() + 1024));
                EXPECT_EQ(std::vector<uint8_t>(second.begin() + 1024, second.begin() + 2048),
                          std::vector<uint8_t>(segmented.begin() + 1024, segmented.end()));
                ASSERT_FALSE(rep["bus"]["frames"].empty());
                for (const auto& f : rep["bus"]["frames"]) {
                    EXPECT_TRUE(f["ok"].get<bool>()) << f.dump();
                    EXPECT_EQ(f["breaks"], 1) << "one break before each frame";
                    EXPECT_EQ(f["baud"], 250000);
                }
                for (const auto& c : rep["line"]) {
                    const double baud = c["baud"].get<double>();
                    if (Near(baud, 60000)) {
                        EXPECT_EQ(c["hex"], "00") << "a break is one zero byte at 60000 baud";
                    }
                    if (Near(baud, 60000) || Near(baud, 250000)) {
                        EXPECT_TRUE(c["cbus_io"].get<bool>()) << "the pins in I/O mode during the bus upgrade";
                    }
                }
            }
            EXPECT_TRUE(rep["bus"]["malformed"].empty()) << rep["bus"]["malformed"].dump();

            // The EEPROM: as it was, with a valid checksum, and only what changed was written.
            EXPECT_EQ(rep["eeprom"], rep["eeprom_initial"]);
            const auto words = EmuWords(rep["eeprom"]);
            ASSERT_EQ(words.size(), kEmuUserEepromWords);
            EXPECT_EQ(words.back(), EmuEepromChecksum(words.data(), words.size()));
            for (uint16_t w : rep["eeprom_words_written"].get<std::vector<uint16_t>>()) {
                EXPECT_TRUE(w == kEmuPinWord || w == kEmuChecksumWord) << "word " << w << " written";
            }
            if (chip.typeZero) {
                EXPECT_TRUE(rep["eeprom_words_written"].empty()) << "no pin rewrite on type 0";
            }
            EXPECT_EQ(rep["active_cbus"], (std::vector<int>{2, 3, 0, 1})) << "the pins' functions back after";
            EXPECT_TRUE(rep["driver_attached"].get<bool>()) << "the kernel's serial driver back at close";
        }
    }
}

}  // namespace

namespace {

TEST_F(EmulatedUpgradeTest, TheEepromKeepsEverythingButTheDirectConfiguration) {
    // A factory FT232R drives its LEDs the other way round from the system's direct configuration
    // (RXLED, TXLED, TXDEN, PWREN): after a bus upgrade the pins hold the direct configuration,
    // and nothing else of the image has changed.
    const EmulatedRun r =
        RunEmulated(Dir("factory"), "Pins = 3,2,0,1\n", "./zal-flash --device ftdi samples/sample-segmented.chy");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto before = EmuWords(r.report["eeprom_initial"]);
    const auto after = EmuWords(r.report["eeprom"]);
    ASSERT_EQ(after.size(), before.size());
    for (size_t w = 0; w < after.size(); ++w) {
        if (w == kEmuPinWord || w == kEmuChecksumWord) continue;
        EXPECT_EQ(after[w], before[w]) << "word " << w;
    }
    EXPECT_EQ(after[kEmuPinWord], kEmuDirectPinWord)
        << "CBUS0 RXLED (2), CBUS1 TXLED (3), CBUS2 TXDEN (0), CBUS3 PWREN (1)";
    EXPECT_EQ(after.back(), EmuEepromChecksum(after.data(), after.size()));
    EXPECT_EQ(r.report["active_cbus"], (std::vector<int>{2, 3, 0, 1}));
    // The record file: one line per piece put on the line, the EEPROM last.
    ASSERT_FALSE(r.record.empty());
    EXPECT_EQ(r.record.back()["eeprom"], r.report["eeprom"]);
    EXPECT_EQ(r.record.front(), (nlohmann::json{{"baud", 60000}, {"break", false}, {"hex", "00"}}));
}

}  // namespace
