// Scenario files for the simulated device.
#include <gtest/gtest.h>

#include "platform/usb/sim/sim_scenario.h"

namespace {

// Checks how scenario text becomes SimScenario fields, by two ways in: LoadSimScenario on whole
// files under kDataDir, and ApplySimScenarioKey on one key and value at a time. Both return false
// on bad input and fill an error string. The tests search that string for the key or file name, so
// a reworded message must still contain it. A default-constructed SimScenario supplies the
// defaults.
const std::string kDataDir = std::string(ZAL_TEST_DATA_DIR) + "/usb/";

TEST(SimScenario, ReadsEveryKey) {
    SimScenario sc;
    std::string error;
    ASSERT_TRUE(LoadSimScenario(kDataDir + "every_key.ini", &sc, &error)) << error;
    EXPECT_EQ(sc.count, 2u);
    EXPECT_EQ(sc.type, 0u);
    EXPECT_EQ(sc.pins, (std::array<uint8_t, 4>{10, 10, 10, 10}));
    EXPECT_EQ(sc.serial, "AB1234567890123456");
    EXPECT_DOUBLE_EQ(sc.requestDelay, 1.25);
    EXPECT_EQ(sc.request, "CC");
    EXPECT_EQ(sc.nakBlock, 3u);
    EXPECT_EQ(sc.nakCount, 2u);
    EXPECT_EQ(sc.banner, "Done.\r\n");
    EXPECT_TRUE(sc.silent);
    ASSERT_EQ(sc.fail.size(), 2u);
    EXPECT_EQ(sc.fail[0].op, SimOp::kWrite);
    EXPECT_EQ(sc.fail[0].nth, 3u);
    EXPECT_EQ(sc.fail[1].op, SimOp::kPurge);
    EXPECT_EQ(sc.fail[1].nth, 1u);
    EXPECT_EQ(sc.writeLimit, 100u);
    EXPECT_TRUE(sc.lineTiming);
    EXPECT_DOUBLE_EQ(sc.eraseTime, 2.5);
}

TEST(SimScenario, KeysLeftOutKeepTheirDefaults) {
    SimScenario sc;
    std::string error;
    ASSERT_TRUE(LoadSimScenario(kDataDir + "two_devices.ini", &sc, &error)) << error;
    EXPECT_EQ(sc.count, 2u);
    EXPECT_EQ(sc.serial, "ZS000042");
    // Comparing with a fresh object, not with literals, lets the default type and pins change
    // without touching this test.
    const SimScenario defaults;
    EXPECT_EQ(sc.type, defaults.type);
    EXPECT_EQ(sc.pins, defaults.pins);
    EXPECT_EQ(sc.banner, "Upgrade OK\r\n");
    EXPECT_EQ(sc.request, "C");
    EXPECT_DOUBLE_EQ(sc.requestDelay, 0.5);
    EXPECT_DOUBLE_EQ(sc.eraseTime, 6.0) << "a device needs the whole pause the host gives it";
    EXPECT_TRUE(sc.fail.empty());
}

TEST(SimScenario, RefusesValuesThatMakeNoSense) {
    struct Case {
        const char* key;
        const char* value;
    };
    // Pins needs exactly four values that fit a byte, so three values and 256 are both refused.
    // Counts in NakBlock and Fail start from 1. A valid numeric prefix is not enough: "1k" and
    // "6s" fail as a whole.
    const Case cases[] = {
        {"Count", "-1"},        {"Count", "two"},         {"Pins", "2,3,0"},      {"Pins", "2,3,0,256"},
        {"RequestDelay", "-1"}, {"RequestDelay", "soon"}, {"NakBlock", "0:1"},    {"NakBlock", "2:x"},
        {"Silent", "2"},        {"Fail", "FT_Explode"},   {"Fail", "FT_Write:0"}, {"WriteLimit", "1k"},
        {"LineTiming", "yes"},  {"EraseTime", "-0.5"},    {"EraseTime", "6s"},
    };
    for (const Case& c : cases) {
        SimScenario sc;
        std::string error;
        EXPECT_FALSE(ApplySimScenarioKey(c.key, c.value, &sc, &error)) << c.key << " = " << c.value;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
    }
}

TEST(SimScenario, FailAcceptsSeveralOperationsInAnySpelling) {
    SimScenario sc;
    std::string error;
    ASSERT_TRUE(ApplySimScenarioKey("Fail", "FT_Write:3, FT_Purge, getstatus:2", &sc, &error)) << error;
    ASSERT_EQ(sc.fail.size(), 3u);
    // "getstatus" has neither the FT_ prefix nor the usual capitals, yet it names the same
    // operation as FT_GetStatus.
    EXPECT_EQ(sc.fail[2].op, SimOp::kGetStatus);
    EXPECT_EQ(sc.fail[2].nth, 2u);
    // The round trip covers values 0 to kSimOpCount - 1, so a new operation needs a name that
    // converts both ways.
    for (int i = 0; i < kSimOpCount; ++i) {
        SimOp op;
        ASSERT_TRUE(SimOpFromName(SimOpName(static_cast<SimOp>(i)), &op));
        EXPECT_EQ(static_cast<int>(op), i);
    }
}

TEST(SimScenario, FileErrorsNameTheFileOrTheKey) {
    SimScenario sc;
    std::string error;
    EXPECT_FALSE(LoadSimScenario(kDataDir + "no_such_scenario.ini", &sc, &error));
    EXPECT_NE(error.find("no_such_scenario.ini"), std::string::npos) << error;
    EXPECT_FALSE(LoadSimScenario(kDataDir + "bad_pins.ini", &sc, &error));
    EXPECT_NE(error.find("Pins"), std::string::npos) << error;
}

}  // namespace
