// The board the fixture loops write and every display reads.
#include "programs/station/station_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The starting activity follows from the kind: "segmented" waits for Start, and any other kind
// waits for its unit.
FixtureSnapshot Fixture(int number, const char* kind = "direct") {
    FixtureSnapshot f;
    f.number = number;
    f.name = "F" + std::to_string(number);
    f.imageKind = kind;
    f.activity = std::string(kind) == "segmented" ? FixtureActivity::WaitingForStart : FixtureActivity::WaitingForUnit;
    return f;
}

// Called once for the start and again for the end of a unit; the same id in both calls is what
// ties them together.
UnitSummary Unit(const std::string& id, const char* status) {
    UnitSummary u;
    u.upgradeId = id;
    u.status = status;
    u.startedAt = std::time(nullptr);
    return u;
}

}  // namespace

TEST(StationBoard, CountsVerdictsPerFixtureAndTheFirstPassYield) {
    StationBoard board;
    board.AddFixture(Fixture(1));
    board.AddFixture(Fixture(3));
    // Fixture 1: ok, failed, (retry) ok, ok -> first attempts: 1st, 2nd, 4th; ok among them: 1st, 4th.
    const char* verdicts[] = {"ok", "failed", "ok", "ok"};
    // The increment comes before the conversion, so the ids run from u1 to u4.
    int n = 0;
    for (const char* status : verdicts) {
        std::string id = "u" + std::to_string(++n);
        board.UnitStarted(1, Unit(id, "running"));
        board.UnitLog(1, "log of " + id);
        board.UnitEnded(1, Unit(id, status));
    }
    // "interrupted" stands in for the verdicts that are neither ok nor failed. As the sole first
    // attempt on fixture 3 it gives a yield of 0 / 1.
    board.UnitStarted(3, Unit("x", "running"));
    board.UnitEnded(3, Unit("x", "interrupted"));

    auto fixtures = board.Fixtures();
    ASSERT_EQ(fixtures.size(), 2u);
    EXPECT_EQ(fixtures[0].number, 1);
    EXPECT_EQ(fixtures[0].okToday, 3);
    EXPECT_EQ(fixtures[0].failedToday, 1);
    EXPECT_DOUBLE_EQ(fixtures[0].firstPassYield, 2.0 / 3.0);
    EXPECT_TRUE(fixtures[0].hasVerdict);
    EXPECT_EQ(fixtures[0].last.upgradeId, "u4");
    // Every status but ok counts as failed.
    EXPECT_EQ(fixtures[1].okToday, 0);
    EXPECT_EQ(fixtures[1].failedToday, 1);
    EXPECT_DOUBLE_EQ(fixtures[1].firstPassYield, 0.0);

    auto units = board.Units(10);
    // Units of all fixtures share one list: x, u4, u3, u2, u1. Index 2 below is therefore u3, the
    // retry.
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[0].upgradeId, "x");  // newest first
    EXPECT_EQ(units[0].fixture, 3);
    EXPECT_EQ(units[1].upgradeId, "u4");
    EXPECT_FALSE(units[2].firstPass);  // u3 came right after a failure
    std::string log;
    ASSERT_TRUE(board.UnitLogText("u2", &log));
    EXPECT_EQ(log, "log of u2");
    EXPECT_FALSE(board.UnitLogText("nobody", &log));
}

TEST(StationBoard, KeepsTheLastUnitsAndTheEndOfLongLogs) {
    StationBoard board;
    board.AddFixture(Fixture(1));
    // Five units more than the board keeps: u0 to u4 drop out and u5 becomes the oldest one left.
    for (size_t i = 0; i < StationBoard::kUnitsKept + 5; ++i) {
        board.UnitStarted(1, Unit("u" + std::to_string(i), "running"));
        board.UnitEnded(1, Unit("u" + std::to_string(i), "ok"));
    }
    EXPECT_EQ(board.Units(1000).size(), StationBoard::kUnitsKept);
    // With a null output the call merely tells whether the unit is still known.
    EXPECT_FALSE(board.UnitLogText("u0", nullptr));
    EXPECT_TRUE(board.UnitLogText("u5", nullptr));
    // The day's tally still counts the units that have dropped out of the list.
    EXPECT_EQ(board.Fixtures()[0].okToday, int(StationBoard::kUnitsKept + 5));

    board.UnitStarted(1, Unit("long", "running"));
    // Fills the log exactly to its limit, so the 7 bytes of "THE END" must push out 7 bytes at the
    // front: the size stays equal to kLogBytesKept and the newest text survives. The unit is still
    // running, so this also shows that a log can be read before its unit ends.
    board.UnitLog(1, std::string(StationBoard::kLogBytesKept, 'a'));
    board.UnitLog(1, "THE END");
    std::string log;
    ASSERT_TRUE(board.UnitLogText("long", &log));
    EXPECT_EQ(log.size(), StationBoard::kLogBytesKept);
    EXPECT_EQ(log.substr(log.size() - 7), "THE END");
}

// Follows one fixture through request, take, run, pause, resume and stop. The steps build on each
// other, since each expectation depends on the state left by the calls before it.
TEST(StationBoard, StartIsTakenOncePerPressAndOnlyWhenTheFixtureWaitsForIt) {
    StationBoard board;
    board.AddFixture(Fixture(1, "segmented"));
    board.AddFixture(Fixture(2, "direct"));
    EXPECT_FALSE(board.RequestStart(2));  // a direct fixture waits for its unit, not for Start
    EXPECT_FALSE(board.RequestStart(9));  // no such fixture
    EXPECT_TRUE(board.RequestStart(1));
    EXPECT_FALSE(board.RequestStart(1));  // already requested
    // Taking the request also clears it, so one press can start one unit and the second take finds
    // nothing.
    EXPECT_TRUE(board.TakeStartRequest(1));
    EXPECT_FALSE(board.TakeStartRequest(1));
    board.UnitStarted(1, Unit("s", "running"));
    board.SetActivity(1, FixtureActivity::Sending);
    EXPECT_FALSE(board.RequestStart(1));  // running

    // Paused: the running unit finishes, then the fixture shows paused and takes no Start.
    EXPECT_TRUE(board.RequestPause(1));
    // The pause is accepted while the unit runs and is held apart from the activity, so the unit
    // can still end normally.
    EXPECT_TRUE(board.IsPaused(1));
    board.UnitEnded(1, Unit("s", "ok"));
    board.SetActivity(1, FixtureActivity::WaitingForStart);
    // The activity just set was WaitingForStart; the pending pause covers it in what readers see.
    EXPECT_EQ(board.Fixtures()[0].activity, FixtureActivity::Paused);
    EXPECT_FALSE(board.RequestStart(1));
    EXPECT_TRUE(board.RequestResume(1));
    // The first resume lifted the pause, so there is nothing left to resume. The activity beneath
    // then shows again without another SetActivity call.
    EXPECT_FALSE(board.RequestResume(1));
    EXPECT_EQ(board.Fixtures()[0].activity, FixtureActivity::WaitingForStart);
    EXPECT_TRUE(board.RequestStart(1));

    board.SetStopping();
    // The Start accepted just above is still pending, yet stopping wins and no new unit may begin.
    EXPECT_FALSE(board.TakeStartRequest(1));
    // Once the board is stopping, a later activity report no longer shows: the fixture reads
    // Stopped, not Sending.
    board.SetActivity(2, FixtureActivity::Sending);
    EXPECT_EQ(board.Fixtures()[1].activity, FixtureActivity::Stopped);
}

TEST(StationBoard, AReaderWaitingForAChangeWakesOnAWriteAndOtherwiseTimesOut) {
    StationBoard board;
    board.AddFixture(Fixture(1));
    // Read before any waiting, so a write that lands between this line and a wait can still be
    // told from the state already seen.
    const uint64_t seen = board.Sequence();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(board.WaitForChange(seen, 50), seen);
    // The bound is 10 ms below the 50 ms asked for, which leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));

    std::atomic<uint64_t> woke{0};
    // The 10 s limit is far longer than the write should take. A timeout would return `seen`
    // itself, which the strict comparison after the join rejects.
    std::thread reader([&] { woke = board.WaitForChange(seen, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    board.SetProgress(1, 10, 100, 1000, 0.1);
    reader.join();
    EXPECT_GT(woke.load(), seen);
    auto f = board.Fixtures()[0];
    EXPECT_EQ(f.bytes, 10u);
    EXPECT_EQ(f.total, 100u);
}

// Paused ("paused") and Pause ("pause") are separate activities whose names differ by two letters,
// so they are easy to swap. EXPECT_STREQ compares the characters, not the pointers.
TEST(StationBoard, ActivityNamesAreTheApisNames) {
    // clang-format off
    const std::pair<FixtureActivity, const char*> names[] = {
        {FixtureActivity::WaitingForUnit, "waiting-for-unit"}, {FixtureActivity::WaitingForStart, "waiting-for-start"},
        {FixtureActivity::Paused, "paused"}, {FixtureActivity::Connecting, "connecting"},
        {FixtureActivity::Sending, "sending"}, {FixtureActivity::Pause, "pause"},
        {FixtureActivity::Draining, "draining"}, {FixtureActivity::Stopped, "stopped"}};
    // clang-format on
    for (auto& [activity, name] : names) EXPECT_STREQ(FixtureActivityName(activity), name);
}
