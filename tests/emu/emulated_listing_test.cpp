// Listing converters against the emulated FT232R: each with the device string that selects it, its
// chip and where its pins stand; that string then selects it, by serial number or, for a chip with
// none, by the USB port it is plugged into.
#include <gtest/gtest.h>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

TEST(EmulatedListingTest, AListedConverterIsSelectedByItsDeviceString) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* selectedBy;  // how the device string starts
    };
    const Case cases[] = {
        {"with a serial number", "Serial = FTLIST01\n", "ftdi:FTLIST01"},
        {"without one", "Serial = -\n", "ftdi:@"},
    };
    const fs::path dir = fs::temp_directory_path() / ("zal-emu-list-" + std::to_string(getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EmulatedRun listed = RunEmulated(dir, c.scenario, "./zal-flash --list --json");
        ASSERT_EQ(listed.status, 0) << listed.err;
        const nlohmann::json device =
            nlohmann::json::parse(listed.out.substr(0, listed.out.find('\n')), nullptr, false);
        ASSERT_TRUE(device.is_object()) << listed.out;
        EXPECT_EQ(device["chip"], "FT232R");
        EXPECT_EQ(device["pins"], "direct");
        EXPECT_EQ(device["accessible"], true);
        const std::string selector = device["device"];
        EXPECT_EQ(selector.rfind(c.selectedBy, 0), 0u) << selector;

        const EmulatedRun flashed =
            RunEmulated(dir, c.scenario, "./zal-flash --device '" + selector + "' samples/sample-segmented.chy");
        EXPECT_EQ(flashed.status, 0) << flashed.err;
    }
    fs::remove_all(dir);
}

}  // namespace
