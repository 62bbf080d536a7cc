// Stations that record their upgrades on the test's own PostgreSQL server: each station is a copy
// of zal-flash with its own settings.ini and its own local history, run against the simulated
// device with a deadline of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "history/upgrade_history.h"
#include "history_server/postgres_server.h"
#include "support/files.h"
#include "support/shipped_languages.h"

namespace fs = std::filesystem;

struct StationRun {
    int status;  // the exit status; -1 killed at the deadline, -2 not started
    std::string out;
    std::string err;
    double seconds;
};

class HistoryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zal-line-XXXXXX").string();
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates and starts the server; the test stops there when it cannot.
    void StartServer() {
        const std::string why = server_.Create();
        ASSERT_EQ(why, "") << "the test's PostgreSQL server did not start";
    }

    // A station: zal-flash and its files in a folder of its own, with these settings.
    std::string Station(const std::string& name, const std::string& settings) {
        const fs::path bin = dir_ / name;
        fs::create_directories(bin / "data");
        std::vector<std::string> files = LanguageFiles();
        files.push_back("zal-flash");
        for (const std::string& file : files)
            fs::copy_file(fs::path(ZAL_BIN_DIR) / file, bin / file, fs::copy_options::overwrite_existing);
        std::ofstream(bin / "settings.ini") << "[SETTINGS]\nDevice = sim\n" << settings;
        return bin.string();
    }
    // The station's own history file (its XDG_DATA_HOME is its data folder).
    static std::string LocalHistory(const std::string& station) { return station + "/data/zal-upgrade/history.sqlite"; }
    static std::string Sample() { return std::string(ZAL_BIN_DIR) + "/samples/sample-direct.zal"; }

    // Runs the station's zal-flash with these arguments (no shell between: any byte goes as it
    // is), killed when it has not ended within `deadline` seconds.
    StationRun Flash(const std::string& station, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {}, double deadline = 120) {
        const std::string out = dir_.string() + "/out", err = dir_.string() + "/err";
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(station.c_str()) != 0) _exit(126);
            setenv("XDG_DATA_HOME", (station + "/data").c_str(), 1);
            setenv("ZAL_SIM_CLOCK_SCALE", "40", 1);
            unsetenv("ZAL_HISTORY");
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<std::string> words{"./zal-flash"};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) return {-2, "", "fork failed", 0};
        int status = 0;
        int result = -1;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() - started > std::chrono::duration<double>(deadline)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "zal-flash had not ended after " << deadline << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return {result, ReadWholeFile(out), ReadWholeFile(err), seconds};
    }

    // The station's local rows, oldest first.
    static std::vector<UpgradeRecord> LocalRows(const std::string& station) {
        std::vector<UpgradeRecord> rows;
        std::string error;
        EXPECT_TRUE(ReadLastUpgradeRecords(LocalHistory(station), 1000, &rows, &error)) << error;
        return rows;
    }
    std::vector<std::vector<std::string>> ServerRows(const std::string& sql) {
        std::string error;
        auto rows = server_.Query(sql, &error);
        EXPECT_EQ(error, "");
        return rows;
    }

    fs::path dir_;
    PostgresServer server_;
};
