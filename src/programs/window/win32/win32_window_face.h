// The additions on the Win32 window: the banner, the rate beside the progress display, the device
// line and Change..., as native static controls and a button on the main panel, placed where the
// Linux window has them and widening with the window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "programs/window/window_face.h"

class Win32Engine;

class Win32WindowFace final : public WindowFace {
public:
    // Builds the controls on `panel` (window's thread, the panel loaded). changePressed runs when
    // Change... is pressed.
    Win32WindowFace(Win32Engine& engine, int panel, std::function<void()> changePressed);
    ~Win32WindowFace() override;
    Win32WindowFace(const Win32WindowFace&) = delete;
    Win32WindowFace& operator=(const Win32WindowFace&) = delete;

    void ShowBanner(BannerTone tone, const std::string& text) override;
    void ShowPace(const std::string& text) override;
    void ShowDeviceLine(const DeviceLineText& line) override;
    void SetChangeUsable(bool usable) override;
    std::optional<std::string> ChooseDevice(const std::string& current) override;
    void Post(std::function<void()> work) override;

    // The native ids of the added controls, for the keyboard and the tests.
    static constexpr int kBannerId = 5001;
    static constexpr int kPaceId = 5002;
    static constexpr int kDeviceTextId = 5003;
    static constexpr int kChangeDeviceId = 5004;
    BannerTone CurrentTone() const { return tone_; }

    // The panel's messages the added controls need (colours, Change..., the window's new size).
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    void Place();
    void MakeFonts();

    Win32Engine& engine_;
    int panel_;
    std::function<void()> changePressed_;
    HWND banner_ = nullptr, pace_ = nullptr, deviceText_ = nullptr, change_ = nullptr;
    HFONT boldFont_ = nullptr;
    HBRUSH bannerBrush_ = nullptr;
    BannerTone tone_ = BannerTone::Neutral;
};
