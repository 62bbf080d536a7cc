// The files the programs read (settings, language list, messages, a scenario) are read only when
// they are regular files: a FIFO, an endless device or a directory in their place is refused like
// a missing file, at once, with its reason. A read that waited or never ended would be caught by
// the test's time-out.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "app/message_tables.h"
#include "app/settings.h"
#include "ini/ini_reader.h"
#include "platform/usb/usb_driver.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> reports;

void KeepReport(const char* path, const char* reason) { reports.emplace_back(path, reason); }

struct NotAFile {
    const char* name;
    const char* kind;  // as the reason names it
    // Puts the thing at path (a FIFO, a link to a device, a directory).
    void (*make)(const std::string& path);
};

const NotAFile kNotFiles[] = {
    {"Fifo", "a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"DevZero", "a character device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    {"Directory", "a directory", [](const std::string& path) { fs::create_directory(path); }},
};

// Which file it stands in for, and how the program reads that file. Each read fails and leaves
// what a missing file leaves.
struct Reader {
    const char* name;
    const char* fileName;
    void (*readAndCheck)(const std::string& path, const char* kind);
};

const Reader kReaders[] = {
    {"Settings", "settings.ini",
     [](const std::string& path, const char*) {
         EXPECT_EQ(LoadSettingsFrom(path.c_str()), -1);
         EXPECT_STREQ(settings.device, DEFAULT_DEVICE);
         EXPECT_STREQ(settings.serviceAccessCode, "");
     }},
    {"LanguageList", "lang.ini",
     [](const std::string& path, const char*) {
         EXPECT_EQ(LoadIniTable(path.c_str(), &languageTable.ids[0][0], kLanguageRows, kLanguageIdWidth, "IDS", "L"),
                   -1);
         EXPECT_STREQ(languageTable.ids[0], "");
     }},
    {"Messages", "mess_zz.ini",
     [](const std::string& path, const char*) {
         // The message file is named by the language and looked for in the current directory.
         fs::current_path(fs::path(path).parent_path());
         std::strcpy(languageTable.ids[0], "zz");
         std::strcpy(messageTable.rows[4], "stale");
         LoadMessageTable();
         EXPECT_STREQ(Message(4), "");
     }},
    {"Scenario", "scenario.ini",
     [](const std::string& path, const char* kind) {
         std::string error;
         EXPECT_EQ(UsbSelectDevice("sim:" + path, &error), -1);
         EXPECT_NE(error.find(path), std::string::npos) << error;
         EXPECT_NE(error.find(std::string("not a regular file (") + kind + ")"), std::string::npos) << error;
     }},
};

struct Case {
    NotAFile notAFile;
    Reader reader;
};

class NotAFileTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zal_not_files_XXXXXX";
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        folder = pattern;
        previousDirectory = fs::current_path();
        savedSettings = settings;
        languageTable = {};
        messageTable = {};
        Ini_SetOpenFailureReport(KeepReport);
    }
    void TearDown() override {
        Ini_SetOpenFailureReport(nullptr);
        reports.clear();
        settings = savedSettings;
        fs::current_path(previousDirectory);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
    fs::path previousDirectory;
    Settings savedSettings{};
};

TEST_P(NotAFileTest, IsRefusedLikeAMissingFileWithItsReason) {
    const Case& c = GetParam();
    const std::string path = folder + "/" + c.reader.fileName;
    c.notAFile.make(path);
    c.reader.readAndCheck(path, c.notAFile.kind);

    // The front ends hear why, so they can say it.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(fs::path(reports[0].first).filename(), c.reader.fileName);
    EXPECT_EQ(reports[0].second, std::string("not a regular file (") + c.notAFile.kind + ")");
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const NotAFile& n : kNotFiles)
        for (const Reader& r : kReaders) cases.push_back({n, r});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFileTest, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.reader.name) + "As" + info.param.notAFile.name;
});

}  // namespace
