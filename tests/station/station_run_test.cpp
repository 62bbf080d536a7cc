// zal-station as a process: fixtures that upgrade unit after unit, each attempt recorded once.
#include <map>

#include "station/station_fixture.h"

// Each fixture's device misbehaves its own way for every unit; each unit's verdict and row say so,
// and a fixture whose units never ask leaves no row at all.
TEST_F(StationTest, EachFixtureRecordsEveryUnitWithItsVerdict) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* status;  // of every unit's row; "" none
        int failureClass;    // FailureClass of every row
    };
    const Case cases[] = {
        {"good", "RequestDelay = 0.3\n", "ok", 0},
        {"naks", "RequestDelay = 0.3\nNakBlock = 1:1000\n", "failed", 4},   // refused: ten sendings NAKed
        {"silent", "Silent = 1\n", "", 0},                                     // never asks: waiting, no row
        {"pulled", "RequestDelay = 0.3\nFail = Write:3\n", "failed", 5},      // no reply: the line fails mid-transfer
    };
    std::string fixtures;
    int n = 0;
    for (const Case& c : cases) fixtures += Fixture(++n, Scenario(c.name, c.scenario), DirectImage());
    StartStation({"--config", Config(fixtures)});
    // Its line of image facts and at least two verdicts from each fixture whose units ask.
    for (int fixture : {1, 2, 4})
        ASSERT_TRUE(WaitForLines("fixture " + std::to_string(fixture) + " (F" + std::to_string(fixture) + "): ", 4, 60))
            << out_ << err_;
    EXPECT_EQ(StopStation(), 0) << err_;

    std::map<std::string, std::vector<UpgradeRecord>> byDevice;
    for (const UpgradeRecord& r : Rows()) byDevice[r.device].push_back(r);
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& rows = byDevice[Scenario(c.name, c.scenario)];
        if (!*c.status) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        // The unit still running when the station was stopped ended as its upgrade said (aborted).
        ASSERT_GE(rows.size(), 3u);
        EXPECT_NE(rows.back().status, "running");
        for (const UpgradeRecord& r : std::vector<UpgradeRecord>(rows.begin(), rows.end() - 1)) {
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.failureClass, c.failureClass) << r.log;
            EXPECT_EQ(r.program, "zal-station");
            EXPECT_EQ(r.station, "bench");
            EXPECT_EQ(r.imageKind, "direct");
            EXPECT_EQ(r.imageLength, 16461);
            EXPECT_EQ(r.imageSha256.size(), 64u);
            EXPECT_FALSE(r.upgradeId.empty());
            EXPECT_FALSE(r.log.empty());
        }
    }
    // Nothing red for the fixture that only waited.
    EXPECT_EQ(Count(out_, "fixture 3 (F3): "), 1u) << out_;  // its line of image facts only
}

// A configuration that cannot work is refused whole: nothing starts, and every problem is named.
TEST_F(StationTest, AConfigurationThatCannotWorkIsRefusedWhole) {
    const std::string good = Scenario("good", "");
    struct Case {
        const char* what;
        std::string fixtures;
        const char* said;
    };
    const Case cases[] = {
        {"missing image", Fixture(1, good, Path("nothing.zal")), "cannot be loaded"},
        {"unknown device string", Fixture(1, "usb:1", DirectImage()), "fixture 1"},
        {"device that selects nothing", Fixture(1, Scenario("none", "Count = 0\n"), DirectImage()), "selects nothing"},
        {"two fixtures on one converter", Fixture(1, good, DirectImage()) + Fixture(2, good, SegmentedImage()),
         "use the same converter"},
        {"fixture number out of range", Fixture(9, good, DirectImage()), "[FIXTURE 9]"},
        {"fixture without a device", "[FIXTURE 2]\nImage = " + DirectImage() + "\n", "has no Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good fixture beside the bad one starts neither.
        const std::string config = Config(c.fixtures + Fixture(5, Scenario("other", ""), DirectImage()));
        err_.clear();
        out_.clear();
        EXPECT_EQ(RunStation({"--config", config}), 2);
        EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
        EXPECT_NE(err_.find("nothing was started"), std::string::npos) << err_;
        EXPECT_EQ(out_, "");
        EXPECT_FALSE(fs::exists(history_));
    }
    // The options stand for the keys.
    err_.clear();
    EXPECT_EQ(RunStation({"--device", "1=" + good, "--image", "1=" + DirectImage(), "--history", history_, "--check"}), 0)
        << err_;
    EXPECT_NE(out_.find("sample-direct.zal  direct, 16461 bytes  sha256 "), std::string::npos) << out_;
}

// A segmented fixture waits for its Start; the station ends cleanly with every started unit recorded.
TEST_F(StationTest, ASegmentedFixtureWaitsForStart) {
    StartStation({"--config", Config(Fixture(1, Scenario("seg", ""), SegmentedImage()))});
    for (int i = 0; i < 10; ++i) Pump();
    EXPECT_EQ(StopStation(), 0) << err_;
    EXPECT_TRUE(Rows().empty());
}

// What a unit's upgrade process does when it goes wrong decides its row: one that dies in the
// middle of a unit leaves a failed row (never ok); one that ends before any unit asked (the
// converter unplugged while waiting) leaves none, and the fixture says why and tries again.
TEST_F(StationTest, AnUpgradeProcessThatGoesWrongNeverLeavesAnOkBehind) {
    struct Case {
        const char* what;
        const char* script;  // the stand-in zal-flash
        const char* status;  // of its rows; "" none
        const char* said;    // on the station's standard error
    };
    const Case cases[] = {
        {"dies mid-unit",
         "echo '{\"event\":\"progress\",\"phase\":\"sending\",\"bytes\":10,\"total\":100,\"percent\":10}'\n"
         "kill -9 $$\n",
         "failed", ""},
        {"says ok and dies before its result",
         "echo '{\"event\":\"progress\",\"phase\":\"sending\",\"bytes\":100,\"total\":100,\"percent\":100}'\n"
         "echo '{\"event\":\"log\",\"text\":\"Upgrade OK\"}'\nexit 0\n",
         "failed", ""},
        {"ends before a unit asked",
         "echo 'zal-flash: no FTDI converter attached' >&2\nexit 3\n", "", "no FTDI converter attached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flash = WriteFile("fake-flash", std::string("#!/bin/sh\n") + c.script);
        fs::permissions(flash, fs::perms::owner_all);
        fs::remove(history_);
        out_.clear();
        err_.clear();
        StartStation({"--config", Config(Fixture(1, Scenario("one", ""), DirectImage())), "--flash", flash});
        if (*c.status) {
            ASSERT_TRUE(WaitForLines("fixture 1 (F1): ", 3, 30)) << out_ << err_;
        } else {
            for (int i = 0; i < 30 && Count(err_, c.said) < 2; ++i) Pump();
            EXPECT_GE(Count(err_, c.said), 2u) << err_;  // said, and tried again
        }
        EXPECT_EQ(StopStation(), 0);
        const std::vector<UpgradeRecord> rows = Rows();
        if (!*c.status) EXPECT_TRUE(rows.empty());
        else ASSERT_GE(rows.size(), 2u);
        for (const UpgradeRecord& r : rows) EXPECT_EQ(r.status, c.status);
    }
}
