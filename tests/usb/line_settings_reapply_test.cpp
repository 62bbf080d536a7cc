// The line settings applied again after a port cycle: one order for both FTDI backends, a step
// never made is left alone, and the first failure stops the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/usb/line_settings_reapply.h"

namespace {

// Records which driver setter ran; the one named in failAt fails.
struct RecordingDriver {
    std::vector<std::string> calls;
    std::string failAt;

    std::function<FT_STATUS()> Setter(const std::string& name) {
        return [this, name] {
            calls.push_back(name);
            return name == failAt ? FT_IO_ERROR : FT_OK;
        };
    }

    LineSettingSteps All() {
        LineSettingSteps steps;
        steps.timing = Setter("timing");
        steps.bitMode = Setter("bitMode");
        steps.frame = Setter("frame");
        steps.flow = Setter("flow");
        steps.baudRate = Setter("baudRate");
        return steps;
    }
};

TEST(ReapplyLineSettings, BitModeBeforeTheRateAndTimingFirst) {
    RecordingDriver driver;
    EXPECT_EQ(ReapplyLineSettings(driver.All()), FT_OK);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"timing", "bitMode", "frame", "flow", "baudRate"}));
}

TEST(ReapplyLineSettings, SettingsNeverMadeAreSkipped) {
    RecordingDriver driver;
    LineSettingSteps steps = driver.All();
    steps.timing = nullptr;
    steps.flow = nullptr;
    EXPECT_EQ(ReapplyLineSettings(steps), FT_OK);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"bitMode", "frame", "baudRate"}));
    EXPECT_EQ(ReapplyLineSettings(LineSettingSteps{}), FT_OK);
}

TEST(ReapplyLineSettings, FirstFailureStopsTheRestAndIsReturned) {
    const struct {
        std::string failAt;
        std::vector<std::string> calls;
    } cases[] = {
        {"timing", {"timing"}},
        {"bitMode", {"timing", "bitMode"}},
        {"flow", {"timing", "bitMode", "frame", "flow"}},
        {"baudRate", {"timing", "bitMode", "frame", "flow", "baudRate"}},
    };
    for (const auto& c : cases) {
        RecordingDriver driver;
        driver.failAt = c.failAt;
        EXPECT_EQ(ReapplyLineSettings(driver.All()), FT_IO_ERROR) << c.failAt;
        EXPECT_EQ(driver.calls, c.calls) << c.failAt;
    }
}

}  // namespace
