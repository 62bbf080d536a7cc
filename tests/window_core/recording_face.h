// A window that records what the shared window logic tells it, with the engine's thread played by
// the test: posted work waits until RunPosted.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/message_tables.h"
#include "platform/engine/clock.h"
#include "platform/engine/headless_engine.h"
#include "platform/usb/usb_driver.h"
#include "programs/window/window_face.h"
#include "upgrade/upgrade_state.h"

class RecordingFace final : public WindowFace {
public:
    void ShowBanner(BannerTone tone, const std::string& text) override {
        bannerTone = tone;
        banner = text;
        ++told;
    }
    void ShowPace(const std::string& text) override {
        pace = text;
        ++told;
    }
    void ShowDeviceLine(const DeviceLineText& line) override {
        deviceLine = line;
        ++told;
    }
    void SetChangeUsable(bool usable) override {
        changeUsable = usable;
        ++told;
    }
    std::optional<std::string> ChooseDevice(const std::string& current) override {
        askedWith.push_back(current);
        return choice;
    }
    void Post(std::function<void()> work) override { posted.push_back(std::move(work)); }

    void RunPosted() {
        std::vector<std::function<void()>> work = std::exchange(posted, {});
        for (auto& w : work) w();
    }

    BannerTone bannerTone = BannerTone::Neutral;
    std::string banner;
    std::string pace;
    DeviceLineText deviceLine;
    bool changeUsable = true;
    int told = 0;                       // every call but ChooseDevice and Post
    std::optional<std::string> choice;  // what the operator picks at Change...
    std::vector<std::string> askedWith;
    std::vector<std::function<void()>> posted;
};

// The shipped English messages, the simulated device selected, a headless engine for the popups.
class WindowCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(ZAL_BIN_DIR), 0);
        std::strcpy(languageTable.ids[0], "en");
        LoadMessageTable();
        if (ClockScale() < 20) ClockSetScale(20);
        std::string error;
        ASSERT_EQ(UsbSelectDevice("sim", &error), 0) << error;
        SetEngine(&engine_);
        upgradeState.command.store(0);
        upgradeState.abortRequest.store(0);
    }
    void TearDown() override {
        SetEngine(nullptr);
        UsbSetBackend(nullptr);
        upgradeState.command.store(0);
        upgradeState.abortRequest.store(0);
    }

    HeadlessEngine engine_;
};
