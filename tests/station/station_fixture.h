// Runs zal-station as a process of its own against simulated fixtures, and reads what it recorded.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "history/upgrade_history.h"
#include "platform/os/child_process.h"

namespace fs = std::filesystem;

// value null: unset.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so null and "" have the same effect there;
    // with setenv below, "" leaves a variable that exists but is empty.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Gives each test its own directory, history file and station process. A test writes its scenarios
// and configuration, starts the station, and then calls Pump directly or through the waiting
// helpers, which gathers the output in `out_` and `err_`. StartStation must come before anything
// that uses `station_`, which is null until then.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs apart. A parameterized test's name
        // contains a "/", which makes this a nested path, so create_directories is needed rather
        // than create_directory.
        dir_ = fs::temp_directory_path() / ("zal-station-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        history_ = Path("history.sqlite");
        // Every unit's child runs its simulated device on a faster clock.
        SetEnvironment("ZAL_SIM_CLOCK_SCALE", "20");
        SetEnvironment("ZAL_SIM_SHIFT_START", std::to_string(ShiftNow()).c_str());
        // An inherited NOTIFY_SOCKET would point the station at the systemd instance that runs the
        // tests.
        SetEnvironment("NOTIFY_SOCKET", nullptr);
    }
    void TearDown() override {
        station_.reset();
        // The environment belongs to the whole test process, so a value set by one test would
        // reach the next.
        SetEnvironment("XDG_DATA_HOME", nullptr);
        fs::remove_all(dir_);
    }
    static double ShiftNow() {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    // With forward slashes: the INI dialect reads a backslash as the start of an escape.
    std::string Path(const std::string& name) const { return (dir_ / name).generic_string(); }
    // Binary mode keeps "\n" from becoming "\r\n" on Windows. The temporary stream closes at the
    // end of its statement, so the file is complete before its path is returned.
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return Path(name);
    }
    // A scenario for one fixture's simulated device; each has its own serial number.
    std::string Scenario(const std::string& name, const std::string& body) {
        // The result is ready to use as a Device value: the name "one" gives "sim:", then the
        // directory, then "/one.ini". The body is appended as it stands and brings its own line
        // ends.
        return "sim:" + WriteFile(name + ".ini", "[DEVICE]\nSerial = " + name + "\n" + body);
    }
    static std::string DirectImage() { return std::string(ZAL_BIN_DIR) + "/samples/sample-direct.zal"; }
    static std::string SegmentedImage() { return std::string(ZAL_BIN_DIR) + "/samples/sample-segmented.chy"; }
    std::string Fixture(int n, const std::string& device, const std::string& image) {
        return "[FIXTURE " + std::to_string(n) + "]\nName = F" + std::to_string(n) + "\nDevice = " + device +
               "\nImage = " + image + "\n";
    }
    // The fixture text follows the [STATION] keys, so it must open with its own section header, as
    // Fixture() does. A second call replaces station.ini.
    std::string Config(const std::string& fixtures) {
        return WriteFile("station.ini",
                         "[STATION]\nHistory = " + history_ + "\nStation = bench\nListen = off\n" + fixtures);
    }

    // Starts zal-station; its standard output and errors are collected by Pump.
    void StartStation(const std::vector<std::string>& arguments) {
        station_ = std::make_unique<ChildProcess>();
        std::vector<std::string> argv{std::string(ZAL_BIN_DIR) + "/zal-station" ZAL_EXE_SUFFIX};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string error;
        // ASSERT_TRUE needs a function returning void and leaves only this one; the calling test
        // carries on after a failed start.
        ASSERT_TRUE(station_->Start(argv, true, &error)) << error;
    }
    void Pump(int ms = 100) {
        // Both streams are read on every pass, so the child cannot stall on a full pipe that
        // nobody empties.
        WaitForChildren({station_.get()}, ms);
        station_->ReadOutput(&out_);
        station_->ReadErrors(&err_);
    }
    // Waits until the station's output holds `count` lines containing `text`.
    bool WaitForLines(const std::string& text, size_t count, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            Pump();
            if (Count(out_, text) >= count) return true;
            // Closed output can bring no further lines, so waiting on is pointless.
            if (!station_->OutputOpen()) break;
        }
        return Count(out_, text) >= count;
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // Counts occurrences rather than lines, and the search moves on by one character, so
        // overlapping matches count too: "aa" is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Runs zal-station to its end (a refused configuration ends it at once).
    int RunStation(const std::vector<std::string>& arguments, double seconds = 20) {
        StartStation(arguments);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while ((station_->OutputOpen() || station_->ErrorsOpen()) && std::chrono::steady_clock::now() < until) Pump();
        // The reading loop and this wait each get the full limit, so a hanging station may take
        // about twice `seconds`. It is then killed and waited for, and -1 reports the timeout.
        if (!station_->Wait(static_cast<int>(seconds * 1000))) {
            station_->Kill();
            station_->Wait(-1);
            return -1;
        }
        return station_->exitCode();
    }
    int StopStation() {
        // The output is drained to its end before the final wait, so the text written while
        // stopping is in `out_` when this returns.
        station_->AskToStop();
        while (station_->OutputOpen() || station_->ErrorsOpen()) Pump();
        station_->Wait(-1);
        return station_->exitCode();
    }
    std::vector<UpgradeRecord> Rows() {
        std::vector<UpgradeRecord> rows;
        std::string error;
        // A station that has not yet written its history leaves no file, which counts as no rows
        // rather than as a failure. At most 1000 records are read.
        if (fs::exists(history_)) {
            EXPECT_TRUE(ReadLastUpgradeRecords(history_, 1000, &rows, &error)) << error;
        }
        return rows;
    }

    fs::path dir_;
    std::string history_;
    std::unique_ptr<ChildProcess> station_;
    // Both grow across restarts within a test. Clear them before a second start, or WaitForLines
    // may be satisfied by lines from the first run.
    std::string out_, err_;
};
