/*
 * Turns byte strings into files on disk, reads them through the reader's own interface and copies
 * lookup results into strings that tests can compare. ReadIniBytes goes through WriteIniFixture,
 * which creates the directory on demand, and LookUpIni then queries the handle. A global test
 * environment removes the directory after the last test.
 */
#include "ini_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Fixture files live in one directory per test process, removed when the tests are done.
std::filesystem::path FixtureDir() {
    return std::filesystem::path(::testing::TempDir()) / ("zal_ini_" + std::to_string(::getpid()));
}

class FixtureDirCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        // The error_code overload reports failure without throwing, so a failed removal leaves the
        // test results alone.
        std::error_code ignored;
        std::filesystem::remove_all(FixtureDir(), ignored);
    }
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object.
[[maybe_unused]] ::testing::Environment* const fixtureDirCleanup =
    ::testing::AddGlobalTestEnvironment(new FixtureDirCleanup);

}  // namespace

std::string WriteIniFixture(std::string_view name, std::string_view bytes) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : std::string("none");
    // Parameterised names contain slashes, as in Values/IniDialect, which would otherwise name
    // subdirectories that do not exist.
    for (char& c : unique) {
        if (c == '/') c = '_';
    }
    std::filesystem::create_directories(FixtureDir());
    const std::string path = (FixtureDir() / (unique + "_" + std::string(name))).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

IniPtr ReadIniBytes(std::string_view bytes, int automaticSorting) {
    IniPtr handle(Ini_New(automaticSorting));
    // ASSERT works only in functions returning void, so the null case is guarded by hand.
    EXPECT_NE(handle, nullptr);
    if (handle) {
        EXPECT_EQ(Ini_ReadFromFile(handle.get(), WriteIniFixture("read.ini", bytes).c_str()), 0);
    }
    return handle;
}

IniLookup LookUpIni(IniHandle handle, const char* section, const char* tag, std::size_t bufferSize) {
    // Exactly bufferSize bytes, so that AddressSanitizer sees any write past the end.
    std::vector<char> buffer(bufferSize, 0x55);
    const int result = Ini_GetStringIntoBuffer(handle, section, tag, buffer.data(), bufferSize);
    const void* end = std::memchr(buffer.data(), '\0', bufferSize);
    EXPECT_NE(end, nullptr) << "no terminating NUL within " << bufferSize << " bytes";
    // Without a NUL, the constructor below would read past the buffer.
    if (end == nullptr) return {result, std::string(buffer.begin(), buffer.end())};
    return {result, std::string(buffer.data())};
}
