// zal-flash.exe through the d2xx backend under Wine, against the stand-in FTD2XX.DLL the tests
// build around the FT232R chip model and the simulated target: what the target decoded, the rates
// on the chip's TX line, the EEPROM and the pins afterwards; the ways to select a converter; and
// the ways it goes wrong, each with its reason and exit status.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "emu_outputs.h"
#include "ft232r_model.h"
#include "support/files.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kBusPinWord = 0xAAAA;  // all four I/O
constexpr const char* kSerial = "ZS000001";

enum { kExitOk = 0, kExitFailed = 1, kExitNoDevice = 3 };

std::vector<uint8_t> Sample(const std::string& name) {
    const std::string text = ReadWholeFile(fs::path(ZAL_BIN_DIR) / "samples" / name);
    return {text.begin(), text.end()};
}

bool Near(double baud, double nominal) { return baud / nominal > 0.97 && baud / nominal < 1.03; }

fs::path SystemDll() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return fs::path(system) / "FTD2XX.DLL";
}

// Which library the system directory holds for a run.
enum class Library { kWhole, kWithoutWriteEe, kNone };

void InstallLibrary(Library library) {
    std::error_code ignored;
    fs::remove(SystemDll(), ignored);
    if (library == Library::kNone) return;
    const char* variant = library == Library::kWhole ? "whole" : "without-write-ee";
    fs::copy_file(fs::path(ZAL_STANDIN_DIR) / variant / "FTD2XX.DLL", SystemDll(),
                  fs::copy_options::overwrite_existing);
}

struct FlashRun {
    int status = -1;
    std::string out, err;
    nlohmann::json report;
    std::vector<nlohmann::json> record;
};

class D2xxStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zal-d2xx-XXXXXX").string();
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        dir_ = pattern;
        InstallLibrary(Library::kWhole);
    }
    void TearDown() override {
        // The rest of the suite runs with no FTDI library, as a machine without the driver would.
        InstallLibrary(Library::kNone);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // zal-flash with arguments, the converter set up by scenario (the body of its DEVICE section).
    // The EEPROM is kept in the folder from one run to the next, as a converter keeps it.
    FlashRun Flash(const std::string& scenario, const std::string& arguments, const std::string& name = "run",
                   const std::string& bin = ZAL_BIN_DIR) {
        const fs::path scenarioFile = dir_ / "scenario.ini", record = dir_ / (name + ".record.jsonl"),
                       report = dir_ / (name + ".report.json"), out = dir_ / (name + ".out"),
                       err = dir_ / (name + ".err");
        std::ofstream(scenarioFile) << "[DEVICE]\nRequestDelay = 0.05\n" << scenario;
        const std::string environment = "ZAL_HISTORY=off ZAL_EMU_SCENARIO='" + scenarioFile.string() +
                                        "' ZAL_EMU_STATE='" + (dir_ / "eeprom.state").string() + "' ZAL_EMU_RECORD='" +
                                        record.string() + "' ZAL_EMU_REPORT='" + report.string() + "'";
        FlashRun r;
        r.status = RunProgram(bin, "zal-flash", arguments, environment, out.string(), err.string());
        r.out = ReadWholeFile(out);
        r.err = ReadWholeFile(err);
        ReadEmuOutputs(report, record, r.report, r.record);
        return r;
    }

    fs::path dir_;
};

// The EEPROM holds the direct pin functions with a valid checksum, and nothing but the pin and
// checksum words was ever written.
void ExpectDirectPinsAndValidChecksum(const FlashRun& r) {
    ASSERT_TRUE(r.report.is_object()) << r.err;
    const auto words = EmuWords(r.report["eeprom"]);
    ASSERT_EQ(words.size(), kEmuUserEepromWords);
    EXPECT_EQ(words[kEmuPinWord], kEmuDirectPinWord);
    EXPECT_EQ(words[kEmuChecksumWord], EmuEepromChecksum(words.data(), words.size())) << "checksum";
    for (uint16_t w : r.report["eeprom_words_written"].get<std::vector<uint16_t>>()) {
        EXPECT_TRUE(w == kEmuPinWord || w == kEmuChecksumWord) << "word " << w << " written";
    }
    EXPECT_EQ(r.report["active_cbus"], (std::vector<int>{2, 3, 0, 1}));
}

struct Upgrade {
    const char* name;
    const char* scenario;
    const char* device;
    bool direct;
};

const Upgrade kUpgrades[] = {
    {"direct, first converter", "", "ftdi", true},
    {"segmented, first converter", "", "ftdi", false},
    {"direct, by serial number", "", "ftdi:ZS000001", true},
    {"segmented, by location", "Location = 3-7\n", "ftdi:@0x307", false},
    {"segmented, no serial number, by location", "Serial = -\n", "ftdi:@0x102", false},
};

TEST_F(D2xxStandInTest, UpgradesReachTheTargetByteExactAndLeaveTheDirectPins) {
    const auto direct = Sample("sample-direct.zal");
    const auto segmented = Sample("sample-segmented.chy");
    for (const Upgrade& u : kUpgrades) {
        SCOPED_TRACE(u.name);
        fs::remove(dir_ / "eeprom.state");
        const FlashRun r = Flash(u.scenario, std::string("--device ") + u.device + " samples/" +
                                                 (u.direct ? "sample-direct.zal" : "sample-segmented.chy"));
        ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
        ASSERT_TRUE(r.report.is_object()) << r.err;
        const nlohmann::json& rep = r.report;
        if (u.direct) {
            auto padded = direct;
            padded.resize((padded.size() + 127) / 128 * 128, 0);
            ASSERT_TRUE(rep["xmodem"].is_object());
            EXPECT_EQ(EmuUnhex(rep["xmodem"]["file"]), padded);
            EXPECT_TRUE(rep["xmodem"]["eot"].get<bool>());
            // Every byte on the line is an XMODEM block (or the EOT) at 115200 baud.
            std::vector<uint8_t> sent;
            for (const auto& c : r.record) {
                if (!c.contains("hex")) continue;
                EXPECT_TRUE(Near(c["baud"].get<double>(), 115200)) << c.dump();
                const auto bytes = EmuUnhex(c["hex"]);
                sent.insert(sent.end(), bytes.begin(), bytes.end());
            }
            ASSERT_EQ(sent.size(), padded.size() / 128 * 133 + 1);
            for (size_t block = 0; block < padded.size() / 128; ++block) {
                const uint8_t* b = sent.data() + block * 133;
                EXPECT_EQ(b[0], 0x01);
                EXPECT_EQ(b[1], static_cast<uint8_t>(block + 1));
                EXPECT_EQ(b[2], static_cast<uint8_t>(~(block + 1)));
                EXPECT_TRUE(std::equal(b + 3, b + 131, padded.begin() + static_cast<std::ptrdiff_t>(block * 128)));
            }
            EXPECT_EQ(sent.back(), 0x04);
        } else {
            const auto memory = rep["bus"]["memories"];
            ASSERT_TRUE(memory.contains("3329") && memory.contains("3330")) << memory.dump();
            const auto first = EmuUnhex(memory["3329"]);
            const auto second = EmuUnhex(memory["3330"]);
            ASSERT_GE(first.size(), 1024u);
            ASSERT_GE(second.size(), 2048u);
            EXPECT_TRUE(std::equal(first.begin(), first.begin() + 1024, segmented.begin()));
            EXPECT_TRUE(std::equal(second.begin() + 1024, second.begin() + 2048, segmented.begin() + 1024));
            ASSERT_FALSE(rep["bus"]["frames"].empty());
            for (const auto& f : rep["bus"]["frames"]) {
                EXPECT_TRUE(f["ok"].get<bool>()) << f.dump();
                EXPECT_EQ(f["breaks"], 1) << "one break before each frame";
                EXPECT_EQ(f["baud"], 250000);
            }
            // The break is one zero byte at 60000 baud, every frame at 250000, and the pins are in
            // I/O mode while they go out: the cycle made the new pin functions take effect.
            for (const auto& c : rep["line"]) {
                const double baud = c["baud"].get<double>();
                if (c["hex"].get<std::string>().empty()) continue;
                EXPECT_TRUE(Near(baud, 60000) || Near(baud, 250000)) << c.dump();
                if (Near(baud, 60000)) {
                    EXPECT_EQ(c["hex"], "00") << "a break";
                }
                EXPECT_TRUE(c["cbus_io"].get<bool>()) << c.dump();
            }
        }
        EXPECT_TRUE(rep["bus"]["malformed"].empty()) << rep["bus"]["malformed"].dump();
        ExpectDirectPinsAndValidChecksum(r);
        ASSERT_FALSE(r.record.empty());
        EXPECT_EQ(r.record.back()["eeprom"], rep["eeprom"]) << "the record ends with the EEPROM";
    }
}

TEST_F(D2xxStandInTest, ListShowsTheConverterWithTheDeviceStringThatSelectsIt) {
    struct Case {
        const char* scenario;
        const char* deviceString;
        const char* serial;
    };
    const Case cases[] = {{"", "ftdi:ZS000001", kSerial}, {"Serial = -\nLocation = 2-5\n", "ftdi:@0x205", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceString);
        const FlashRun text = Flash(c.scenario, "--list");
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(c.deviceString), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("FT232R"), std::string::npos) << text.out;
        const FlashRun json = Flash(c.scenario, "--list --json");
        EXPECT_EQ(json.status, 0) << json.err;
        bool found = false;
        std::istringstream lines(json.out);
        for (std::string l; std::getline(lines, l);) {
            const auto j = nlohmann::json::parse(l, nullptr, false);
            if (j.is_object() && j.value("device", "") == c.deviceString) {
                found = true;
                EXPECT_EQ(j.value("chip", ""), "FT232R") << l;
                EXPECT_EQ(j.value("serial", ""), c.serial) << l;
            }
        }
        EXPECT_TRUE(found) << json.out;
    }
}

struct Fault {
    const char* name;
    Library library;
    const char* scenario;
    const char* arguments;
    int status;
    std::vector<const char*> reason;        // each must appear on standard error
    uint16_t pinWordAfter;                  // 0: the converter is gone and its EEPROM not looked at
    std::vector<const char*> notSaid = {};  // none may appear on standard error
};

// clang-format off
const Fault kFaults[] = {
    {"no library", Library::kNone, "", "--device ftdi samples/sample-segmented.chy", kExitNoDevice,
     {"FTD2XX.DLL", "driver package"}, kEmuDirectPinWord},
    {"a function missing", Library::kWithoutWriteEe, "", "--device ftdi samples/sample-segmented.chy", kExitNoDevice,
     {"lacks FT_WriteEE", "driver package"}, kEmuDirectPinWord},
    {"no converter attached", Library::kWhole, "Count = 0\n", "--device ftdi samples/sample-direct.zal", kExitNoDevice,
     {"no FTDI converter attached"}, kEmuDirectPinWord},
    {"no converter with that serial number", Library::kWhole, "", "--device ftdi:ZS999999 samples/sample-direct.zal",
     kExitNoDevice, {"serial number ZS999999"}, kEmuDirectPinWord},
    {"open elsewhere", Library::kWhole, "Busy = 1\n", "--device ftdi samples/sample-direct.zal", kExitNoDevice,
     {"busy", "FT_DEVICE_NOT_OPENED"}, kEmuDirectPinWord},
    {"EEPROM write fails", Library::kWhole, "Stall = 0x91\n", "--device ftdi samples/sample-segmented.chy", kExitFailed,
     {"FT_WriteEE returned FT_EEPROM_WRITE_FAILED"}, kEmuDirectPinWord},
    {"EEPROM reads back different", Library::kWhole, "Eeprom = sticky\n", "--device ftdi samples/sample-segmented.chy",
     kExitFailed, {"reads back different"}, kEmuDirectPinWord},
    {"the converter does not come back after the cycle", Library::kWhole, "AfterCycle = gone\n",
     "--device ftdi samples/sample-segmented.chy", kExitFailed, {"did not come back", "could not be put back"}, 0},
    {"the cable pulled mid-transfer", Library::kWhole, "Unplug = 2000\n", "--device ftdi samples/sample-direct.zal",
     kExitFailed, {"the converter was disconnected", "asked it to send bytes to the device"}, 0,
     {"cannot read word", "FT_ReadEE returned"}},
    // 129 blocks of 133 bytes: the EOT is the 17158th byte out, taken by FT_Write as it fails.
    {"the cable pulled as the end of transmission goes out", Library::kWhole, "Unplug = 17158\n",
     "--device ftdi samples/sample-direct.zal", kExitFailed, {"the converter was disconnected"}, 0},
};
// clang-format on

TEST_F(D2xxStandInTest, EachFaultEndsWithItsReasonAndStatusAndThePinsBackWhereTheChipIsThere) {
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.name);
        fs::remove(dir_ / "eeprom.state");
        InstallLibrary(f.library);
        const FlashRun r = Flash(f.scenario, f.arguments);
        EXPECT_EQ(r.status, f.status) << r.out << r.err;
        for (const char* words : f.reason) EXPECT_NE(r.err.find(words), std::string::npos) << words << "\n" << r.err;
        for (const char* words : f.notSaid) EXPECT_EQ(r.err.find(words), std::string::npos) << words << "\n" << r.err;
        if (f.pinWordAfter != 0 && r.report.is_object()) {
            const auto words = EmuWords(r.report["eeprom"]);
            ASSERT_EQ(words.size(), kEmuUserEepromWords);
            EXPECT_EQ(words[kEmuPinWord], f.pinWordAfter);
            EXPECT_EQ(words[kEmuChecksumWord], EmuEepromChecksum(words.data(), words.size()));
        }
    }
}

// A bus upgrade rewrites the pins at the open and at the close: for serial numbers of every length
// up to what the string area holds, only the pin word and the checksum are written, and the EEPROM
// ends as it began.
TEST_F(D2xxStandInTest, APinChangeKeepsEverySerialNumberWhole) {
    const size_t longest = (0x7E - 0x18 - (2 + 2 * 4) - (2 + 2 * 15) - 2) / 2;
    for (size_t length : {size_t{1}, size_t{8}, size_t{15}, size_t{16}, longest}) {
        std::string serial;
        for (size_t i = 0; i < length; ++i) serial.push_back("ZS0123456789ABCDEFGHJKLMNPQRTUVWXY"[i % 34]);
        SCOPED_TRACE(serial);
        fs::remove(dir_ / "eeprom.state");
        const FlashRun r = Flash("Serial = " + serial + "\n", "--device ftdi samples/sample-segmented.chy");
        ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
        ExpectDirectPinsAndValidChecksum(r);
        EXPECT_EQ(r.report["eeprom"], r.report["eeprom_initial"]) << "the EEPROM ends as it began";
        EXPECT_FALSE(r.report["eeprom_words_written"].empty()) << "the bus configuration was written";
    }
}

// A library that cannot cycle the port: the converter gets a USB reset, after which nothing
// confirms that its bus pins switched. The run fails and says what to do, unless the site's
// settings say its converters take new pins at a reset.
TEST_F(D2xxStandInTest, ABusPinChangeThatCouldNotBeConfirmedIsNoCleanUpgrade) {
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    fs::create_directories(site / "samples");
    for (const char* name : {"zal-flash.exe", "lang.ini", "mess_en.ini", "mess_it.ini", "samples/sample-segmented.chy"})
        fs::copy_file(fs::path(ZAL_BIN_DIR) / name, site / name, fs::copy_options::overwrite_existing);
    std::ofstream(site / "settings.ini") << "[SETTINGS]\nPinsTakeEffect = reset\n";
    const std::string arguments = "--json --device ftdi samples/sample-segmented.chy";
    const struct {
        const char* name;
        std::string bin;
        bool confirmed;
    } cases[] = {{"no word from the site", ZAL_BIN_DIR, false}, {"PinsTakeEffect = reset", site.string(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "eeprom.state");
        const FlashRun r = Flash("CyclePort = refused\nPinsAtReset = 1\n", arguments, "run", c.bin);
        EXPECT_EQ(r.status, c.confirmed ? kExitOk : kExitFailed) << r.out << r.err;
        EXPECT_NE(r.err.find("FT_CyclePort returned FT_NOT_SUPPORTED"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("the pin change was not confirmed") != std::string::npos, !c.confirmed) << r.err;
        EXPECT_EQ(r.out.find("\"status\":\"failed\"") != std::string::npos, !c.confirmed) << r.out;
        ExpectDirectPinsAndValidChecksum(r);
    }
}

TEST_F(D2xxStandInTest, AChecksumWriteCutOffIsRepairedAndTheNextRunUpgrades) {
    // The second EEPROM write of the bus upgrade's open, the checksum after the pin word, stalls:
    // the image is left with the bus pins and the direct configuration's checksum.
    const FlashRun cut = Flash("Stall = 0x91:2\n", "--device ftdi samples/sample-segmented.chy", "cut");
    EXPECT_EQ(cut.status, kExitFailed) << cut.err;
    EXPECT_NE(cut.err.find("checksum has been repaired"), std::string::npos) << cut.err;
    ExpectDirectPinsAndValidChecksum(cut);

    const FlashRun next = Flash("", "--device ftdi samples/sample-segmented.chy", "next");
    EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
    ExpectDirectPinsAndValidChecksum(next);
}

TEST_F(D2xxStandInTest, AnEepromCorruptOtherwiseIsRefusedWithHowToRestoreIt) {
    // Word 20 changed behind the checksum's back: not our half-written pin change.
    const FlashRun first = Flash("", "--device ftdi samples/sample-direct.zal", "first");
    ASSERT_EQ(first.status, kExitOk) << first.err;
    std::string state = ReadWholeFile(dir_ / "eeprom.state");
    ASSERT_GE(state.size(), 4u * kEmuEepromWords);
    state[4 * 20] = state[4 * 20] == 'f' ? '0' : 'f';
    std::ofstream(dir_ / "eeprom.state") << state;
    const FlashRun r = Flash("", "--device ftdi samples/sample-segmented.chy", "corrupt");
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    EXPECT_NE(r.err.find("checksum is invalid"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FT_PROG"), std::string::npos) << r.err;
    EXPECT_TRUE(r.report["eeprom_words_written"].empty()) << "nothing written to a corrupt EEPROM";
}

}  // namespace
