/*
 * Checks what LoadSettingsFrom makes of a single settings file. Each test writes an ini text into
 * a temporary folder, loads it and compares the global settings, which the fixture saves and
 * restores around it. A file that cannot be read gives -1 and a readable one without usable values
 * gives 0, yet both must end in the same defaults. The choice about pins is held in the settings
 * and in the USB layer as well, and a load has to bring both into line.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "app/access_code.h"
#include "app/settings.h"
#include "platform/usb/usb_driver.h"

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        saved = settings;
        std::string pattern = ::testing::TempDir() + "zal_settings_XXXXXX";
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        settings = saved;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Write(const std::string& text) {
        const std::string path = folder + "/settings.ini";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    // Tries the empty code as well as a real one, because a missing stored hash must not match an
    // empty entry.
    void ExpectDefaultsThatNeverUnlock() {
        EXPECT_STREQ(settings.device, "ftdi");
        EXPECT_FALSE(VerifyAccessCode("QXW_vorpaxient", settings.serviceAccessCode));
        EXPECT_FALSE(VerifyAccessCode("", settings.serviceAccessCode));
    }

    Settings saved{};
    std::string folder;
};

TEST_F(SettingsFile, ReadsTheCodeAndTheDevice) {
    const std::string stored = NewAccessCodeHash("service");
    // Old text in the field, so the device check below passes only if the load replaces it.
    std::strcpy(settings.device, "left over");
    // The section and key are written in unusual letter case on purpose: names are matched without
    // regard to case, and the line starting with a semicolon is skipped.
    ASSERT_EQ(
        LoadSettingsFrom(
            Write("; comment\n[settings]\nservicEaccesscode = " + stored + "\nDevice = serial:/dev/ttyUSB0\n").c_str()),
        0);
    EXPECT_STREQ(settings.serviceAccessCode, stored.c_str());
    EXPECT_STREQ(settings.device, "serial:/dev/ttyUSB0");
}

TEST_F(SettingsFile, MissingFileNeverUnlocksAndUsesFtdi) {
    // Starts from a code that would unlock and a device that is not the default, so a failed load
    // that left the settings alone would be caught.
    std::strcpy(settings.serviceAccessCode, NewAccessCodeHash("QXW_vorpaxient").c_str());
    std::strcpy(settings.device, "sim");
    EXPECT_EQ(LoadSettingsFrom((folder + "/none.ini").c_str()), -1);
    ExpectDefaultsThatNeverUnlock();
}

TEST_F(SettingsFile, UnreadableFileNeverUnlocks) {
    // A directory cannot be read as a file, whoever runs the test.
    EXPECT_EQ(LoadSettingsFrom(folder.c_str()), -1);
    ExpectDefaultsThatNeverUnlock();
}

TEST_F(SettingsFile, AbsentOrEmptyValuesNeverUnlockAndMeanFtdi) {
    const std::string stored = NewAccessCodeHash("QXW_vorpaxient");
    // The values are missing, blank, quoted but empty, or in a different section. The last text
    // holds a hash that would unlock and a valid device, so it fails if sections are ignored.
    for (const std::string& text : {
             std::string("[SETTINGS]\n"),
             std::string("[SETTINGS]\nServiceAccessCode =\nDevice =\n"),
             std::string("[SETTINGS]\nServiceAccessCode = \"\"\nDevice = \"\"\n"),
             "[OTHER]\nServiceAccessCode = " + stored + "\nDevice = sim\n",
         }) {
        SCOPED_TRACE(text);
        ASSERT_EQ(LoadSettingsFrom(Write(text).c_str()), 0);
        ExpectDefaultsThatNeverUnlock();
    }
}

// Whether a USB reset counts as applying new pins: only for a site that says so, and the USB layer
// hears what the file said, also when a later file says nothing or cannot be read.
TEST_F(SettingsFile, PinsTakeEffectAtAResetOnlyWhereTheSiteSaysSo) {
    // "Reset" counts and "resets" does not: letter case is ignored, but the whole word has to
    // match.
    const struct {
        const char* text;
        bool atReset;
    } cases[] = {
        {"[SETTINGS]\nPinsTakeEffect = reset\n", true},
        {"[SETTINGS]\nPinsTakeEffect = Reset\n", true},
        {"[SETTINGS]\n", false},
        {"[SETTINGS]\nPinsTakeEffect =\n", false},
        {"[SETTINGS]\nPinsTakeEffect = replug\n", false},
        {"[SETTINGS]\nPinsTakeEffect = resets\n", false},
        {"[OTHER]\nPinsTakeEffect = reset\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the USB layer in the opposite state first, so the check passes only if the load
        // itself passes the value on, false as well as true.
        UsbSetPinsTakeEffectAtReset(!c.atReset);
        ASSERT_EQ(LoadSettingsFrom(Write(c.text).c_str()), 0);
        EXPECT_EQ(settings.pinsTakeEffectAtReset, c.atReset);
        EXPECT_EQ(UsbPinsTakeEffectAtReset(), c.atReset);
    }
    // The last case left the flag false, so it is set to true by hand; the failed load must still
    // turn it off.
    UsbSetPinsTakeEffectAtReset(true);
    EXPECT_EQ(LoadSettingsFrom((folder + "/none.ini").c_str()), -1);
    EXPECT_FALSE(UsbPinsTakeEffectAtReset());
}

}  // namespace
