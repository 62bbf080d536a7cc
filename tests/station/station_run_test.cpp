// zal-station as a process: fixtures that upgrade unit after unit, each attempt recorded once.
#include <map>
#include <set>

#include "upgrade/transfer_outcome.h"

#include "station/station_fixture.h"

// Two fixtures, a unit each: the station on every system (on Windows through CreateProcess).
TEST_F(StationTest, TwoFixturesUpgradeAUnitEach) {
    std::string fixtures;
    for (int n = 1; n <= 2; ++n) {
        const std::string name = "unit" + std::to_string(n);
        fixtures +=
            Fixture(n, Scenario(name, "RequestDelay = 0.2\nUnits = 0\nUnitsState = " + Path(name + ".state") + "\n"),
                    DirectImage());
    }
    StartStation({"--config", Config(fixtures)});
    ASSERT_TRUE(WaitForLines(": ok ", 2, 120)) << out_ << err_;
    EXPECT_EQ(StopStation(), 0) << err_;
    const std::vector<UpgradeRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    std::set<std::string> fixturesSeen;
    for (const UpgradeRecord& r : rows) {
        EXPECT_EQ(r.status, "ok") << r.log;
        fixturesSeen.insert(r.fixture);
    }
    EXPECT_EQ(fixturesSeen, (std::set<std::string>{"1", "2"}));
}

#ifndef _WIN32  // the longer shifts and the stand-in zal-flash (a shell script) run where the shell is
// Three fixtures whose units arrive during a shift, some with faults: each unit that asks gets
// its own verdict and row, in order; a unit that never asks, and the waiting after the last unit,
// leave no row and nothing red.
TEST_F(StationTest, EachUnitThatArrivesGetsItsVerdictAndRow) {
    SetEnvironment("ZAL_SIM_CLOCK_SCALE", "1");
    struct Unit {
        const char* status;
        const char* className;
    };
    struct Case {
        const char* name;
        const char* units;
        std::vector<Unit> rows;  // in order; a silent unit has none
    };
    const Case cases[] = {
        {"naks", "0, 2:nak, 4", {{"ok", "none"}, {"failed", "refused"}, {"ok", "none"}}},
        {"silent", "0:silent, 3", {{"ok", "none"}}},
        {"pulled", "0, 2:pulled@4096, 4", {{"ok", "none"}, {"failed", "no-reply"}, {"ok", "none"}}},
    };
    std::string fixtures;
    size_t expected = 0;
    int n = 0;
    for (const Case& c : cases) {
        fixtures += Fixture(++n,
                            Scenario(c.name, std::string("RequestDelay = 0.2\nUnits = ") + c.units +
                                                 "\nUnitsState = " + Path(std::string(c.name) + ".state") + "\n"),
                            DirectImage());
        expected += c.rows.size();
    }
    SetEnvironment("ZAL_SIM_SHIFT_START", std::to_string(ShiftNow()).c_str());
    StartStation({"--config", Config(fixtures)});
    ASSERT_TRUE(WaitForLines("): ", 3 + expected, 60)) << out_ << err_;
    // After the last units nothing more comes: the fixtures only wait.
    for (int i = 0; i < 20; ++i) Pump();
    EXPECT_EQ(StopStation(), 0) << err_;
    EXPECT_EQ(Count(out_, "): "), 3 + expected) << out_;
    EXPECT_EQ(err_, "");

    std::map<std::string, std::vector<UpgradeRecord>> byFixture;
    const std::vector<UpgradeRecord> rows = Rows();
    EXPECT_EQ(rows.size(), expected);
    for (const UpgradeRecord& r : rows) byFixture[r.fixture].push_back(r);
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& got = byFixture[std::to_string(++n)];
        ASSERT_EQ(got.size(), c.rows.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const UpgradeRecord& r = got[i];
            EXPECT_EQ(r.status, c.rows[i].status) << r.log;
            EXPECT_STREQ(FailureClassName(r.failureClass), c.rows[i].className) << r.log;
            EXPECT_EQ(r.program, "zal-station");
            EXPECT_EQ(r.station, "bench");
            EXPECT_EQ(r.device, Scenario(c.name, std::string("RequestDelay = 0.2\nUnits = ") + c.units +
                                                     "\nUnitsState = " + Path(std::string(c.name) + ".state") + "\n"));
            EXPECT_EQ(r.converter, c.name);
            EXPECT_EQ(r.imageKind, "direct");
            EXPECT_EQ(r.imageLength, 16461);
            EXPECT_EQ(r.imageSha256.size(), 64u);
            EXPECT_FALSE(r.endedAt.empty());
            EXPECT_NE(r.log.find("----"), std::string::npos) << r.log;
        }
    }
}

#endif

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
    EXPECT_EQ(RunStation({"--device", "1=" + good, "--image", "1=" + DirectImage(), "--history", history_, "--check"}),
              0)
        << err_;
    EXPECT_NE(out_.find("sample-direct.zal  direct, 16461 bytes  sha256 "), std::string::npos) << out_;
    err_.clear();
    EXPECT_EQ(RunStation({"--device", "1=" + good, "--image", "1=" + DirectImage(), "--listen", "8080", "--check"}), 2);
    EXPECT_NE(err_.find("expected HOST:PORT"), std::string::npos) << err_;
}

// A segmented fixture waits for its Start; the station ends cleanly with every started unit recorded.
TEST_F(StationTest, ASegmentedFixtureWaitsForStart) {
    StartStation({"--config", Config(Fixture(1, Scenario("seg", ""), SegmentedImage()))});
    for (int i = 0; i < 10; ++i) Pump();
    EXPECT_EQ(StopStation(), 0) << err_;
    EXPECT_TRUE(Rows().empty());
}

#ifndef _WIN32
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
        {"ends before a unit asked", "echo 'zal-flash: no FTDI converter attached' >&2\nexit 3\n", "",
         "no FTDI converter attached"},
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
        if (!*c.status)
            EXPECT_TRUE(rows.empty());
        else
            ASSERT_GE(rows.size(), 2u);
        for (const UpgradeRecord& r : rows) EXPECT_EQ(r.status, c.status);
    }
}
#endif
