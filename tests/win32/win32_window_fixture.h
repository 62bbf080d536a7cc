// The window program on the Win32 engine as the operator meets it (its own start-up, the simulated
// device from a scenario, under Wine), driven by the controls' own messages and read back from
// the controls' texts: the script runs every 20 ms on the window's thread.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/panel_ids.h"
#include "platform/engine/clock.h"
#include "platform/usb/usb_driver.h"
#include "platform/win32/win32_text.h"
#include "programs/window/win32/win32_window_face.h"
#include "programs/window/win32/win32_window_shell.h"
#include "programs/window/zal_upgrade_program.h"
#include "upgrade/upgrade_state.h"
#include "window/script_deadline.h"

namespace fs = std::filesystem;

inline std::string WindowText(HWND window) {
    if (!window) return {};
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    return Utf8Of(text);
}

// "" when text holds part, else what it holds instead.
inline std::string Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos ? "" : "\"" + text + "\" lacks \"" + part + "\"";
}

// A standard popup (message box, question) of this thread that is up, or nullptr.
inline HWND StandardPopup() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The message a popup says: its longest static text.
inline std::string PopupMessage(HWND popup) {
    std::string longest;
    EnumChildWindows(
        popup,
        [](HWND child, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(child, name, 16);
            auto& text = *reinterpret_cast<std::string*>(result);
            if (std::wstring(name) == L"Static" || std::wstring(name) == L"STATIC") {
                const std::string t = WindowText(child);
                if (t.size() > text.size()) text = t;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return longest;
}

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Started where its message files are, as the Start menu entry starts it.
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        SetCurrentDirectoryW(fs::path(self).parent_path().c_str());
        _putenv_s("ZAL_HISTORY", "off");
        if (ClockScale() < 20) ClockSetScale(20);
        upgradeState.command.store(0);
        upgradeState.abortRequest.store(0);
        upgradeState.stopRequest.store(0);
        folder_ = fs::temp_directory_path() / ("zal-win32-window-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder_);
        image_ = folder_ / "firmware.zal";
        std::ofstream out(image_, std::ios::binary);
        for (int i = 0; i < 40000; ++i) out.put(static_cast<char>(i * 37));
    }
    void TearDown() override {
        _putenv_s("ZAL_DEVICE", "");
        UsbSetBackend(nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The simulated device set up by scenario keys (one "Key = value" a line).
    std::string Device(const std::string& keys) {
        const fs::path scenario = folder_ / ("scenario-" + std::to_string(++scenarios_) + ".ini");
        std::ofstream(scenario) << "[DEVICE]\n" << keys << "\n";
        return "sim:" + scenario.string();
    }

    HWND Main() const { return shell_ ? shell_->NativeEngine().PanelHandle(relPanelHandle) : nullptr; }
    HWND Control(int id) const { return GetDlgItem(Main(), Win32Engine::NativeControlId(id)); }
    HWND Added(int id) const { return GetDlgItem(Main(), id); }
    bool Usable(int id) const {
        HWND control = Control(id);
        return control && IsWindowEnabled(control) && IsWindowVisible(control);
    }
    void Press(int id) const { SendMessageW(Control(id), BM_CLICK, 0, 0); }
    std::string Text(int id) const { return WindowText(Control(id)); }
    std::string Banner() const { return WindowText(Added(Win32WindowFace::kBannerId)); }
    BannerTone Tone() const { return shell_ && shell_->Face() ? shell_->Face()->CurrentTone() : BannerTone::Neutral; }
    std::string Log() const {
        char text[65536] = {};
        GetCtrlVal(relPanelHandle, SERIAL, text, sizeof text);
        return text;
    }
    // The close box, queued: a question it asks is answered by later steps.
    void CloseWindow() const { PostMessageW(Main(), WM_CLOSE, 0, 0); }
    void Await(const std::string& what) { deadline_->Await(what); }

    // Runs zal-upgrade [FILE] on `device`; `step` runs every 20 ms on the window's thread once the
    // additions are built, and returns true to close the window as by its close box. A script
    // still waiting after a minute fails the test naming its wait: the transfer is aborted, any
    // question answered yes, and the window closed.
    int RunWindow(const std::string& device, bool openImage, const std::function<bool()>& step) {
        _putenv_s("ZAL_DEVICE", device.c_str());
        Win32WindowShell shell;
        shell_ = &shell;
        deadline_ = std::make_unique<ScriptDeadline>(std::chrono::seconds(60));
        ScriptWatchdog watchdog(std::chrono::seconds(120), *deadline_);
        bool closedOnGivingUp = false;
        std::function<void()> tick = [&] {
            if (deadline_->Expired()) {
                upgradeState.abortRequest.store(1);
                if (HWND popup = StandardPopup()) {
                    PostMessageW(popup, WM_COMMAND, IDYES, 0);
                    PostMessageW(popup, WM_COMMAND, IDOK, 0);
                } else if (!closedOnGivingUp && !Usable(ABORT)) {
                    closedOnGivingUp = true;
                    CloseWindow();
                }
            } else if (shell.Face() && step()) {
                CloseWindow();
            }
        };
        std::thread starter([&] {
            while (relPanelHandle <= 0) {
                if (deadline_->Expired()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            shell.NativeEngine().Post([&] { shell.NativeEngine().Every(20, tick); });
        });
        // As main hands it on: UTF-8, whatever the name's script.
        const std::u8string utf8 = image_.u8string();
        std::string name = "zal-upgrade", file(utf8.begin(), utf8.end());
        std::vector<char*> argv = {name.data()};
        if (openImage) argv.push_back(file.data());
        argv.push_back(nullptr);
        const int code = RunZalUpgrade(static_cast<int>(argv.size()) - 1, argv.data(), shell);
        starter.join();
        shell_ = nullptr;
        return code;
    }

    fs::path folder_;
    fs::path image_;
    int scenarios_ = 0;
    Win32WindowShell* shell_ = nullptr;
    std::unique_ptr<ScriptDeadline> deadline_;
};
