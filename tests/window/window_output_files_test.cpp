// The window's own output paths: the driver trace (ZAL_TRACE) and the history (ZAL_HISTORY) are
// checked as zal-flash checks them, before either is opened, and a request to end the program is
// obeyed while a start-up popup still waits for the operator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

class WindowOutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zal-window-outputs-XXXXXX").string();
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts zal-upgrade (offscreen) with environment and an optional FILE; after `wait`, sends
    // SIGTERM and waits at most 15 s for it to end. The wait status, or -1 when it had to be killed.
    int RunThenTerminate(const std::vector<std::string>& environment, const std::string& file,
                         std::chrono::milliseconds wait) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(ZAL_BIN_DIR) != 0) _exit(120);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("ZAL_DEVICE", "sim", 1);
            setenv("HOME", dir_.c_str(), 1);
            setenv("XDG_DATA_HOME", dir_.c_str(), 1);
            for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
            const int none = open("/dev/null", O_RDWR);
            dup2(none, STDIN_FILENO);
            dup2(none, STDOUT_FILENO);
            std::vector<char*> argv{const_cast<char*>("./zal-upgrade")};
            if (!file.empty()) argv.push_back(const_cast<char*>(file.c_str()));
            argv.push_back(nullptr);
            execv("./zal-upgrade", argv.data());
            _exit(121);
        }
        std::this_thread::sleep_for(wait);
        kill(child, SIGTERM);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int raw = 0;
        while (waitpid(child, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(child, SIGKILL);
                waitpid(child, &raw, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return raw;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir_;
};

// Each case shows a start-up popup that nobody answers; SIGTERM must still end the program, and
// nothing named may have been written.
TEST_F(WindowOutputFiles, OutputsNamingTheFirmwareOrAFifoAreRefusedAndSigtermStillEndsTheWindow) {
    const std::string image(2000, '\x33');
    const std::string firmware = Write("firmware.zal", image);
    const std::string fifo = (dir_ / "trace.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"ZAL_TRACE names the firmware", {"ZAL_TRACE=" + firmware}},
        {"ZAL_HISTORY names the firmware", {"ZAL_HISTORY=" + firmware}},
        {"ZAL_TRACE names a FIFO", {"ZAL_TRACE=" + fifo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int raw = RunThenTerminate(c.environment, firmware, std::chrono::milliseconds(1500));
        ASSERT_NE(raw, -1) << "the window did not end on SIGTERM within 15 s";
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << "ended by the signal, status " << raw;
        EXPECT_EQ(ReadWholeFile(firmware), image) << "the firmware file is untouched";
    }
}

}  // namespace
