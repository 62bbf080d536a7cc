// Change...: the device chosen is selected for the session and shown; a device that cannot be
// selected is said in a popup and the session keeps its own; nothing is asked during an upgrade.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs/window/window_additions.h"
#include "window_core/recording_face.h"

namespace {

const std::string kSession = "Device: sim · simulated FT232R · serial number ZS000001";

TEST_F(WindowCoreTest, ChangeSelectsTheChosenDeviceOrSaysWhyNot) {
    const std::filesystem::path scenario =
        std::filesystem::temp_directory_path() / ("zal-change-device-" + std::to_string(getpid()) + ".ini");
    std::ofstream(scenario) << "[DEVICE]\nSerial = FIX0042\n";
    const std::string other = "sim:" + scenario.string();
    const struct {
        const char* name;
        bool underway;
        std::optional<std::string> choice;
        bool asked;
        std::string line;                 // as the operator reads it, up to the state
        std::vector<std::string> chosen;  // what the program heard
        bool popup;
    } cases[] = {
        {"another device",
         false,
         other,
         true,
         "Device: " + other + " · simulated FT232R · serial number FIX0042",
         {other},
         false},
        {"cancelled", false, std::nullopt, true, kSession, {}, false},
        {"not a device string", false, "nonsense:thing", true, kSession, {}, true},
        {"during an upgrade", true, other, false, kSession, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_EQ(UsbSelectDevice("sim", &error), 0) << error;
        std::vector<std::string> popups;
        engine_.onMessage = [&](const std::string& title, const std::string&) { popups.push_back(title); };
        RecordingFace face;
        std::vector<std::string> chosen;
        WindowAdditions additions(face, {"sim", [&](const std::string& device) { chosen.push_back(device); }, {}});
        face.choice = c.choice;
        upgradeState.command.store(c.underway ? CMD_REPROG : 0);

        additions.ChangeDevice();

        EXPECT_EQ(face.askedWith, c.asked ? std::vector<std::string>{"sim"} : std::vector<std::string>{});
        const std::string shown = DeviceLinePlainText(face.deviceLine);
        EXPECT_EQ(shown.rfind(c.line + " — ready", 0), 0u) << shown;
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(popups, c.popup ? std::vector<std::string>{"USB"} : std::vector<std::string>{});
        upgradeState.command.store(0);
    }
    std::filesystem::remove(scenario);
}

}  // namespace
