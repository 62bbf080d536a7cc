/*
 * Checks how LoadSettingsPreferring chooses between two candidate files. Each test builds both
 * places inside a temporary folder, passes their paths in, and reads the outcome from the return
 * value and the global settings. The device name tells which file was used, and the access code
 * tells whether a file's values or the defaults are in force. The loader writes into the global
 * settings, so the fixture saves them before each test and puts them back afterwards.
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

namespace {

// Which settings file wins: the system's (/etc/zal-upgrade) whenever it is there, even when it
// cannot be read; the program directory's only when the system's is absent.
class SettingsLocation : public ::testing::Test {
protected:
    void SetUp() override {
        saved = settings;
        std::string pattern = ::testing::TempDir() + "zal_settings_location_XXXXXX";
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/etc/zal-upgrade");
        std::filesystem::create_directories(folder + "/program");
    }
    void TearDown() override {
        settings = saved;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The files written here share one access code and differ only in the device, so the device
    // alone identifies the file. The parent folder must exist already, since opening a stream for
    // writing does not create it.
    std::string Write(const std::string& relative, const std::string& device) {
        const std::string path = folder + "/" + relative;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << "[SETTINGS]\nServiceAccessCode = " << programCode << "\nDevice = " << device << "\n";
        return path;
    }

    Settings saved{};
    std::string folder;
    // The files hold this hash, while VerifyAccessCode is given the plain code to check against
    // it.
    const std::string programCode = NewAccessCodeHash("QXW_vorpaxient");
};

TEST_F(SettingsLocation, SystemFileWinsWheneverItIsThere) {
    const std::string program = Write("program/settings.ini", "sim:program.ini");
    struct Case {
        const char* name;
        const char* system;       // relative to the folder; null: the system has no such place (Windows)
        const char* writeDevice;  // written there as a settings file; null: left as it is
        int result;
        const char* device;
        bool programCodeUnlocks;
    };
    // A missing file, a missing folder and a plain file in the middle of the path all count as
    // absent, so the program's file is read and the result is 0. A folder or a dangling link at
    // the path itself counts as present: the result is -1 and the defaults apply, although the
    // program's file could be read.
    const Case cases[] = {
        {"system file read", "etc/zal-upgrade/settings.ini", "serial:/dev/ttyS0", 0, "serial:/dev/ttyS0", true},
        {"no system file", "etc/zal-upgrade/none.ini", nullptr, 0, "sim:program.ini", true},
        {"no system folder", "etc/none/settings.ini", nullptr, 0, "sim:program.ini", true},
        {"system folder a file", "etc/zal-upgrade/plain/settings.ini", nullptr, 0, "sim:program.ini", true},
        {"system path not a file", "etc/zal-upgrade", nullptr, -1, "ftdi", false},
        {"system path a dangling link", "etc/zal-upgrade/link.ini", nullptr, -1, "ftdi", false},
        {"no system place", nullptr, nullptr, 0, "sim:program.ini", true},
    };
    // Windows lets only some users make links: there the dangling link is left out.
    std::error_code noLinks;
    // The target gone.ini is never created. An existence check that follows links would report
    // link.ini as absent and wrongly lead to the program's file.
    std::filesystem::create_symlink(folder + "/etc/zal-upgrade/gone.ini", folder + "/etc/zal-upgrade/link.ini",
                                    noLinks);
    // Makes "plain" a file, so that plain/settings.ini runs through something that is not a
    // folder.
    std::ofstream(folder + "/etc/zal-upgrade/plain") << "not a folder\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string relative = c.system ? c.system : "";
        if (noLinks && relative.find("link") != std::string::npos) continue;
        const std::string system = folder + "/" + relative;
        // Only the first case writes a system file. It stays on disk for the later cases, which is
        // harmless because each of them names a different path.
        if (c.writeDevice) Write(c.system, c.writeDevice);
        EXPECT_EQ(LoadSettingsPreferring(c.system ? system.c_str() : nullptr, program.c_str()), c.result);
        EXPECT_STREQ(settings.device, c.device);
        EXPECT_EQ(VerifyAccessCode("QXW_vorpaxient", settings.serviceAccessCode), c.programCodeUnlocks);
    }
}

TEST_F(SettingsLocation, NoProgramDirectoryAndNoSystemFileMeansDefaults) {
    // A device other than the default is set first, so finding "ftdi" afterwards proves that the
    // failed load reset it.
    std::strcpy(settings.device, "sim");
    EXPECT_EQ(LoadSettingsPreferring((folder + "/etc/zal-upgrade/none.ini").c_str(), nullptr), -1);
    EXPECT_STREQ(settings.device, "ftdi");
    EXPECT_FALSE(VerifyAccessCode("QXW_vorpaxient", settings.serviceAccessCode));
}

}  // namespace
