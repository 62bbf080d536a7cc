// Runs zal-flash as a process against the simulated device, from the programs' directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program_run.h"
#include "app/message_tables.h"
#include "e2e/segmented_image.h"

namespace fs = std::filesystem;

// Gives each test a temporary directory of its own, named from the process id and the test's name,
// and runs zal-flash with its output captured there. Flash adds a history path in that directory
// and passes on to FlashFrom, which returns the exit status and both streams as a FlashRun. Write,
// Scenario and Segmented prepare the inputs; the paths they return hold until TearDown removes the
// directory.
struct FlashRun {
    int status;
    std::string out;
    std::string err;
};

class ZalFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zal-flash-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs zal-flash in the programs' directory (where the message files are), input from nowhere.
    FlashRun Flash(const std::string& arguments, const std::string& environment = "") {
        // Each test keeps its own history, never the user's.
        return FlashFrom(ZAL_BIN_DIR, arguments,
                         "ZAL_HISTORY='" + (dir_ / "history.sqlite").string() + "' " + environment);
    }
    // Runs the zal-flash in bin (the build's, or a copy).
    FlashRun FlashFrom(const std::string& bin, const std::string& arguments, const std::string& environment) {
        // The two names are the same for each run in a test, so the contents are copied into the
        // FlashRun before a later run can reuse them.
        const fs::path out = dir_ / "out", err = dir_ / "err";
        const int status = RunProgram(bin, "zal-flash", arguments, "ZAL_SIM_CLOCK_SCALE=40 " + environment,
                                      out.string(), err.string());
        return {status, ReadWholeFile(out), ReadWholeFile(err)};
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string Scenario(const std::string& body) {
        // The name is fixed: a second call in one test overwrites the first scenario.
        const fs::path path = dir_ / "scenario.ini";
        std::ofstream(path) << "[DEVICE]\n" << body;
        return "--device sim:" + path.string();
    }
    static std::string Row(int row) {
        // Loaded on the first call and kept for the whole process; row must be below kMessageRows.
        static MessageTable table;
        static bool loaded = false;
        if (!loaded) {
            LoadIniTable(ZAL_BIN_DIR "/mess_en.ini", &table.rows[0][0], kMessageRows, kMessageWidth, "MESSAGGI", "M");
            loaded = true;
        }
        return table.rows[row];
    }
    static std::vector<uint8_t> Segmented(size_t length, const std::vector<TestSegment>& segments) {
        // Built with at least 512 bytes so the comment at 256 to 287 fits even in a shorter image;
        // the resize at the end cuts it back to length.
        std::vector<uint8_t> image(std::max<size_t>(length, 512));
        // A repeatable pattern: 3, 10, 17 and so on, wrapping at 256.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
        std::memset(image.data() + 256, 0, 32);
        std::memcpy(image.data() + 256, "test image", 10);
        WriteSegmentTable(image, segments);
        image.resize(length);
        return image;
    }

    fs::path dir_;
};
