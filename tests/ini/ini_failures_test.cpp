// Failure results of the reader, and what the handle holds afterwards.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ini_fixture.h"

namespace {

TEST(IniFailures, MissingFileCannotBeOpenedAndHandleStaysUsable)
{
    IniPtr ini(Ini_New(1));
    const std::string missing = ::testing::TempDir() + "zal_ini_no_such_dir/none.ini";
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), missing.c_str()), kIniCouldNotOpenFile);
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), nullptr), kIniCouldNotOpenFile);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), WriteIniFixture("ok.ini", "[S]\nM=1\n").c_str()), 0);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").value, "1");
}

TEST(IniFailures, ReadErrorIsReported)
{
    // A directory opens for reading but fails on the first read.
    const std::filesystem::path dir = WriteIniFixture("dir", "") + ".d";
    std::filesystem::create_directories(dir);
    IniPtr ini(Ini_New(1));
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), dir.c_str()), kIniErrorReadingFile);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);
}

TEST(IniFailures, NoHandle)
{
    const std::string path = WriteIniFixture("ok.ini", "[S]\nM=1\n");
    EXPECT_EQ(Ini_ReadFromFile(nullptr, path.c_str()), kIniNullHandle);
    const IniLookup got = LookUpIni(nullptr, "S", "M");
    EXPECT_EQ(got.result, kIniNullHandle);
    EXPECT_EQ(got.value, "");
    Ini_Dispose(nullptr);
}

TEST(IniFailures, EmptyFileReadsAsNothing)
{
    const IniPtr ini = ReadIniBytes("");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M").result, 0);
}

}  // namespace
