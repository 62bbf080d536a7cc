// A logoff or shutdown while zal-upgrade.exe runs (WM_QUERYENDSESSION, then WM_ENDSESSION, sent to
// its window as Windows sends them): an upgrade under way ends the way Abort ends it before the
// process goes, its history row written, and the program exits with 143 as SIGTERM ends it on
// Linux. Each run is a process of its own, driven from outside through its controls' messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "history/upgrade_history.h"
#include "platform/win32/win32_engine.h"
#include "app/panel_ids.h"

namespace fs = std::filesystem;

namespace {

struct Found {
    DWORD process;
    HWND window;
};

// The main window of the process: the panel holding Send Upgrade.
HWND MainWindowOf(DWORD process) {
    Found found{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& f = *reinterpret_cast<Found*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != f.process || !IsWindowVisible(window) ||
                !GetDlgItem(window, Win32Engine::NativeControlId(REPROG)))
                return TRUE;
            f.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// Waits up to `seconds` for done(); false when it never came.
template <typename Condition>
bool WaitFor(double seconds, Condition done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool Usable(HWND main, int control) {
    HWND button = GetDlgItem(main, Win32Engine::NativeControlId(control));
    return button && IsWindowEnabled(button) && IsWindowVisible(button);
}

TEST(SessionEnd, EndsARunningUpgradeAsAbortDoesThenTheProgramWith143) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path bin = fs::path(self).parent_path();
    const struct Case {
        const char* name;
        bool sendFirst;
        size_t rows;  // in the history afterwards
    } cases[] = {
        {"during an upgrade", true, 1},
        {"while idle", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder =
            fs::temp_directory_path() / ("zal-session-end-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path image = folder / "firmware.zal", scenario = folder / "silent.ini",
                       history = folder / "history.sqlite";
        {
            std::ofstream out(image, std::ios::binary);
            for (int i = 0; i < 4000; ++i) out.put(static_cast<char>(i * 37));
            std::ofstream(scenario) << "[DEVICE]\nSilent = 1\n";  // the request never comes: 60 s of waiting
        }
        // The child's environment: the test's own, the device and the history added.
        SetEnvironmentVariableW(L"ZAL_DEVICE", (L"sim:" + scenario.wstring()).c_str());
        SetEnvironmentVariableW(L"ZAL_HISTORY", history.wstring().c_str());
        std::wstring command = L"\"" + (bin / "zal-upgrade.exe").wstring() + L"\" \"" + image.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, bin.wstring().c_str(),
                                   &startup, &child));
        SetEnvironmentVariableW(L"ZAL_DEVICE", nullptr);
        SetEnvironmentVariableW(L"ZAL_HISTORY", nullptr);

        HWND main = nullptr;
        ASSERT_TRUE(WaitFor(30, [&] { return (main = MainWindowOf(child.dwProcessId)) != nullptr; })) << "no window";
        ASSERT_TRUE(WaitFor(30, [&] { return Usable(main, REPROG); })) << "the image was not loaded";
        if (c.sendFirst) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(GetDlgItem(main, Win32Engine::NativeControlId(REPROG)), BM_CLICK, 0, 0, SMTO_BLOCK,
                                10000, &ignored);
            ASSERT_TRUE(WaitFor(30, [&] { return Usable(main, ABORT); })) << "the transfer did not start";
        }
        const auto asked = std::chrono::steady_clock::now();
        DWORD_PTR mayEnd = 0, ended = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &mayEnd));
        EXPECT_EQ(mayEnd, static_cast<DWORD_PTR>(TRUE)) << "the program does not hold up the logoff";
        SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &ended);
        const bool exited = WaitForSingleObject(child.hProcess, 30000) == WAIT_OBJECT_0;
        if (!exited) TerminateProcess(child.hProcess, 1);
        DWORD status = 0;
        GetExitCodeProcess(child.hProcess, &status);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();

        EXPECT_TRUE(exited);
        EXPECT_EQ(status, 143u);
        EXPECT_LT(seconds, 30.0) << "the device's 60 s wait was given up";
        std::vector<UpgradeRecord> records;
        std::string error;
        if (c.rows > 0) {
            ASSERT_TRUE(ReadLastUpgradeRecords(history.string(), 5, &records, &error)) << error;
            ASSERT_EQ(records.size(), c.rows);
            EXPECT_EQ(records[0].status, "failed");
            EXPECT_NE(records[0].log.find("Reprogramming FAILED!"), std::string::npos) << records[0].log;
        } else {
            EXPECT_FALSE(fs::exists(history) && ReadLastUpgradeRecords(history.string(), 5, &records, &error) &&
                         !records.empty());
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

}  // namespace
