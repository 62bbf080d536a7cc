// A station killed in the middle of a unit: at its next start that unit's row is `interrupted`, and
// nothing else is lost or doubled, in the local history and on the line's server.
#include <set>

#include "history/history_server.h"
#include "station/station_fixture.h"
#ifdef ZAL_STATION_TEST_SERVER
#include "history_server/postgres_server.h"
#endif

namespace {

struct KillCase {
    const char* name;
    bool server;
};

class StationKilledTest : public StationTest, public ::testing::WithParamInterface<KillCase> {
protected:
    // Rows of this run, by upgrade_id; fails on an id seen twice.
    static std::map<std::string, UpgradeRecord> ById(const std::vector<UpgradeRecord>& rows) {
        std::map<std::string, UpgradeRecord> out;
        for (const UpgradeRecord& r : rows)
            EXPECT_TRUE(out.emplace(r.upgradeId, r).second) << "doubled: " << r.upgradeId;
        return out;
    }
    std::vector<std::string> Running() {
        std::vector<std::string> ids;
        for (const UpgradeRecord& r : Rows())
            if (r.status == "running") ids.push_back(r.upgradeId);
        return ids;
    }
};

}  // namespace

TEST_P(StationKilledTest, TheUnitCutShortIsInterruptedAndNothingElseIsLostOrDoubled) {
    std::string historyOption = history_;
#ifdef ZAL_STATION_TEST_SERVER
    PostgresServer server;
    if (GetParam().server) {
        ASSERT_EQ(server.Create(), "") << "the test's PostgreSQL server did not start";
        historyOption = server.Uri();
        // With a server, the local history (the spool) is the default file, under XDG_DATA_HOME.
        SetEnvironment("XDG_DATA_HOME", Path("data").c_str());
        history_ = Path("data") + "/zal-upgrade/history.sqlite";
    }
#else
    if (GetParam().server) GTEST_SKIP() << "this build has no PostgreSQL server to test with";
#endif
    // Real line timing: a unit takes long enough to be caught in the middle.
    SetEnvironment("ZAL_SIM_CLOCK_SCALE", "1");
    const std::string config = WriteFile(
        "station.ini", "[STATION]\nHistory = " + historyOption + "\nStation = bench\nListen = off\n" +
                           Fixture(1, Scenario("one", "RequestDelay = 0.2\nLineTiming = 1\n"), DirectImage()) +
                           Fixture(2, Scenario("two", "RequestDelay = 0.2\nLineTiming = 1\n"), DirectImage()));
    StartStation({"--config", config});
    ASSERT_TRUE(WaitForLines("fixture 1 (F1): ok", 1, 60)) << out_ << err_;
    // Killed outright while a unit runs.
    std::vector<std::string> cut;
    for (int i = 0; i < 400 && cut.empty(); ++i) {
        Pump(20);
        cut = Running();
    }
    ASSERT_FALSE(cut.empty()) << "no unit was caught running";
    station_->Kill();
    station_->Wait(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its children end by themselves
    // What the kill cut short: the rows running now (the other fixture may have begun a unit since).
    cut = Running();
    ASSERT_FALSE(cut.empty());
    const std::map<std::string, UpgradeRecord> before = ById(Rows());

    out_.clear();
    err_.clear();
    StartStation({"--config", config});
    ASSERT_TRUE(WaitForLines("interrupted", 1, 30)) << out_ << err_;
    ASSERT_TRUE(WaitForLines("fixture 2 (F2): ok", 1, 60)) << out_ << err_;
    EXPECT_EQ(StopStation(), 0) << err_;

    const std::map<std::string, UpgradeRecord> after = ById(Rows());
    for (const auto& [id, row] : before) {
        ASSERT_TRUE(after.count(id)) << "lost: " << id;
        if (row.status == "running") {
            EXPECT_EQ(after.at(id).status, "interrupted") << id;
            EXPECT_FALSE(after.at(id).endedAt.empty());
        } else {
            EXPECT_EQ(after.at(id).status, row.status) << id;
            EXPECT_EQ(after.at(id).log, row.log) << id;
        }
    }
    int interrupted = 0;
    for (const auto& [id, row] : after) {
        EXPECT_NE(row.status, "running") << id;
        interrupted += row.status == "interrupted";
    }
    EXPECT_EQ(interrupted, static_cast<int>(cut.size()));
    EXPECT_GT(after.size(), before.size());

#ifdef ZAL_STATION_TEST_SERVER
    if (GetParam().server) {
        std::vector<UpgradeRecord> serverRows;
        std::string error;
        ASSERT_TRUE(ReadServerUpgradeRecords(server.Uri(), 1000, "bench", &serverRows, &error)) << error;
        const std::map<std::string, UpgradeRecord> onServer = ById(serverRows);
        EXPECT_EQ(onServer.size(), after.size());
        for (const auto& [id, row] : after) {
            ASSERT_TRUE(onServer.count(id)) << "not on the server: " << id;
            EXPECT_EQ(onServer.at(id).status, row.status) << id;
        }
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Histories, StationKilledTest,
                         ::testing::Values(KillCase{"sqlite", false}, KillCase{"postgresql", true}),
                         [](const auto& info) { return std::string(info.param.name); });
