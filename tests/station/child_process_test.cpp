// The one child-process runner of zal-flash's several devices and of the station, on every system:
// output and errors apart, the exit status, and a child asked to stop ending its upgrade cleanly.
#include <nlohmann/json.hpp>

#include "station/station_fixture.h"

namespace {

std::string Flash() { return std::string(ZAL_BIN_DIR) + "/zal-flash" ZAL_EXE_SUFFIX; }

// Reads the child to its end (bounded); true when it ended in time.
bool ReadToEnd(ChildProcess& child, std::string* out, std::string* err, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while ((child.OutputOpen() || child.ErrorsOpen()) && std::chrono::steady_clock::now() < until) {
        WaitForChildren({&child}, 100);
        child.ReadOutput(out);
        child.ReadErrors(err);
    }
    return child.Wait(static_cast<int>(seconds * 1000));
}

}  // namespace

TEST_F(StationTest, AChildsOutputErrorsAndExitStatusComeBackApart) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "zal-flash ", ""},
        {{"--no-such-option"}, 2, "", "--no-such-option"},
        {{"--info", "an image with \"quotes\" and spaces.zal"}, 2, "", "quotes"},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        std::vector<std::string> argv{Flash()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string error, out, err;
        ASSERT_TRUE(child.Start(argv, true, &error)) << error;
        ASSERT_TRUE(ReadToEnd(child, &out, &err, 30));
        EXPECT_EQ(child.exitCode(), c.exitCode) << out << err;
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        if (!*c.out) {
            EXPECT_EQ(out, "");
        }
    }
    ChildProcess missing;
    std::string error;
    EXPECT_FALSE(missing.Start({Path("no-such-program")}, true, &error));
    EXPECT_NE(error, "");
}

// --wait-for-unit: the request is waited for past the usual 60 s (the simulated clock runs 40 times
// faster here), and a child asked to stop gives its wait up the way Abort does, with its result.
TEST_F(StationTest, AWaitingChildAskedToStopEndsItsUpgradeCleanly) {
    SetEnvironment("ZAL_SIM_CLOCK_SCALE", "40");
    const std::string device = Scenario("silent", "Silent = 1\n");
    for (bool waitForUnit : {false, true}) {
        SCOPED_TRACE(waitForUnit ? "--wait-for-unit" : "the usual wait");
        ChildProcess child;
        std::vector<std::string> argv{Flash(), "--json", "--no-history", "--device", device};
        if (waitForUnit) argv.push_back("--wait-for-unit");
        argv.push_back(DirectImage());
        std::string error, out, err;
        ASSERT_TRUE(child.Start(argv, true, &error)) << error;
        // 4 s here are 160 s for the simulated device.
        const bool ended = ReadToEnd(child, &out, &err, 4);
        EXPECT_EQ(ended, !waitForUnit) << out << err;
        if (waitForUnit) {
            EXPECT_NE(out.find("\"phase\":\"waiting\""), std::string::npos) << out;
            child.AskToStop();
            ASSERT_TRUE(ReadToEnd(child, &out, &err, 20));
            EXPECT_EQ(child.exitCode() == 128 + 15 || child.signal() == 15, true)
                << child.exitCode() << " " << child.signal() << err;
        }
        const size_t at = out.rfind("{\"event\":\"result\"");
        ASSERT_NE(at, std::string::npos) << out << err;
        const nlohmann::json result = nlohmann::json::parse(out.substr(at, out.find('\n', at) - at));
        EXPECT_EQ(result["status"], "failed");
    }
}
