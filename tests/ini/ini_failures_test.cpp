// Failure results of the reader, and what the handle holds afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ini_fixture.h"

namespace {

TEST(IniFailures, MissingFileCannotBeOpenedAndHandleStaysUsable) {
    IniPtr ini(Ini_New(1));
    const std::string missing = ::testing::TempDir() + "zal_ini_no_such_dir/none.ini";
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), missing.c_str()), kIniCouldNotOpenFile);
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), nullptr), kIniCouldNotOpenFile);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), WriteIniFixture("ok.ini", "[S]\nM=1\n").c_str()), 0);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").value, "1");
}

#ifndef _WIN32  // Windows has no file that opens as a regular one and then fails to read
TEST(IniFailures, ReadErrorIsReported) {
    // A regular file (so it is opened) whose first read fails: the process's memory at address 0.
    IniPtr ini(Ini_New(1));
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), "/proc/self/mem"), kIniErrorReadingFile);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);
}
#endif

std::vector<std::pair<std::string, std::string>> reports;

void KeepReport(const char* path, const char* reason) { reports.emplace_back(path, reason); }

struct RefusedFileCase {
    const char* name;
    // Makes the thing at path; an empty result means it is made, else the path to read instead.
    std::string (*make)(const std::string& path);
    const char* reason;  // part of the reason given
    bool reported;       // whether the open-failure report hears of it
};

class RefusedFile : public ::testing::TestWithParam<RefusedFileCase> {
protected:
    void TearDown() override {
        Ini_SetOpenFailureReport(nullptr);
        reports.clear();
    }
};

// Anything but a regular file of sane size is refused like a missing file, at once (a read that
// waited on a FIFO or never ended on /dev/zero would be caught by the test's time-out), with its
// reason kept; nothing is added to the handle, which stays usable.
TEST_P(RefusedFile, CannotBeOpenedAndSaysWhy) {
    const RefusedFileCase& c = GetParam();
    std::string path = WriteIniFixture("refused", "");
    std::filesystem::remove(path);
    if (const std::string other = c.make(path); !other.empty()) path = other;
    Ini_SetOpenFailureReport(KeepReport);

    IniPtr ini(Ini_New(1));
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), path.c_str()), kIniCouldNotOpenFile);
    EXPECT_NE(std::string(Ini_LastOpenFailure()).find(c.reason), std::string::npos) << Ini_LastOpenFailure();
    if (c.reported) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, path);
        EXPECT_EQ(reports[0].second, Ini_LastOpenFailure());
    } else {
        EXPECT_TRUE(reports.empty());
    }
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);

    ASSERT_EQ(Ini_ReadFromFile(ini.get(), WriteIniFixture("ok.ini", "[S]\nM=1\n").c_str()), 0);
    EXPECT_STREQ(Ini_LastOpenFailure(), "");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").value, "1");
}

const RefusedFileCase kRefusedFiles[] = {
    {"Missing", [](const std::string&) { return std::string(); }, "No such file", false},
    {"Directory",
     [](const std::string& path) {
         std::filesystem::create_directory(path);
         return std::string();
     },
     "not a regular file (a directory)", true},
    {"LargerThanTheLimit",
     [](const std::string& path) {
         // Sparse: the size is what counts, not the bytes on the disk.
         const std::string bytes = "[S]\nM=1\n";
         const std::string made = WriteIniFixture("large.ini", bytes);
         std::filesystem::resize_file(made, kIniMaxFileSize + 1);
         std::filesystem::rename(made, path);
         return std::string();
     },
     "larger than 4 MiB", true},
#ifndef _WIN32  // FIFOs and devices in the file system, and links to them, are POSIX's own
    {"Fifo",
     [](const std::string& path) {
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return std::string();
     },
     "not a regular file (a FIFO)", true},
    {"EndlessDevice", [](const std::string&) { return std::string("/dev/zero"); },
     "not a regular file (a character device)", true},
    {"LinkToAFifo",
     [](const std::string& path) {
         EXPECT_EQ(mkfifo((path + ".fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(path + ".fifo", path);
         return std::string();
     },
     "not a regular file (a FIFO)", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(IniFailures, RefusedFile, ::testing::ValuesIn(kRefusedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFailures, AFileOfExactlyTheLimitIsRead) {
    const std::string path = WriteIniFixture("limit.ini", "[S]\nM=1\n");
    ASSERT_EQ(truncate(path.c_str(), kIniMaxFileSize), 0);
    IniPtr ini(Ini_New(1));
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), path.c_str()), 0);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").value, "1");
}

TEST(IniFailures, NoHandle) {
    const std::string path = WriteIniFixture("ok.ini", "[S]\nM=1\n");
    EXPECT_EQ(Ini_ReadFromFile(nullptr, path.c_str()), kIniNullHandle);
    const IniLookup got = LookUpIni(nullptr, "S", "M");
    EXPECT_EQ(got.result, kIniNullHandle);
    EXPECT_EQ(got.value, "");
    Ini_Dispose(nullptr);
}

TEST(IniFailures, EmptyFileReadsAsNothing) {
    const IniPtr ini = ReadIniBytes("");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);
}

}  // namespace
