// A station's upgrade is recorded in two steps: a running row at its start, completed at its end;
// the rows a killed station left running become interrupted when it starts again. Only rows with
// a verdict wait for the history server, each once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "history/history_fixture.h"
#include "history/upgrade_history.h"

namespace {

// The waiting rows, oldest first, with the separate count checked against them on every call. It
// returns a value, so it uses EXPECT_, as ASSERT_ works only in void functions.
std::vector<UpgradeRecord> Unsent(const std::string& path) {
    std::vector<UpgradeRecord> rows;
    std::string error;
    EXPECT_TRUE(ReadUnsentUpgradeRecords(path, 100, &rows, &error)) << error;
    // Starts at -1, which no number of rows equals, so a count that was never written fails below.
    int64_t waiting = -1;
    EXPECT_TRUE(CountUnsentUpgradeRecords(path, &waiting, &error)) << error;
    EXPECT_EQ(waiting, static_cast<int64_t>(rows.size())) << "the count and the rows agree";
    return rows;
}

std::vector<UpgradeRecord> All(const std::string& path) {
    std::vector<UpgradeRecord> rows;
    std::string error;
    EXPECT_TRUE(ReadLastUpgradeRecords(path, 100, &rows, &error)) << error;
    return rows;
}

// Follows one row from begin to completion, then tries three completions that must be refused and
// leave it alone.
TEST_F(UpgradeHistoryTest, ARunningRowIsCompletedOnceAndOnlyThenWaitsForTheServer) {
    UpgradeRecord started = RecordWithEveryFieldSet();
    // Emptied so that BeginUpgradeRecord has to make an id and write it back through the pointer;
    // CompleteUpgradeRecord later finds the row by it.
    started.upgradeId.clear();
    started.endedAt = "2026-12-15T09:00:00Z";  // not known yet: the row has none
    started.status = "ok";                     // nor a verdict
    std::string error;
    ASSERT_TRUE(BeginUpgradeRecord(path_, &started, &error)) << error;
    ASSERT_EQ(started.upgradeId.size(), 36u) << "the record is given its id";

    std::vector<UpgradeRecord> rows = All(path_);
    ASSERT_EQ(rows.size(), 1u);
    // The "ok" and the end time passed in are overridden: a row that has just begun is running and
    // has no end.
    EXPECT_EQ(rows[0].status, "running");
    EXPECT_EQ(rows[0].endedAt, "");
    EXPECT_EQ(rows[0].fixture, started.fixture);
    EXPECT_EQ(rows[0].upgradeId, started.upgradeId);
    EXPECT_TRUE(Unsent(path_).empty()) << "a running row is not sent";

    UpgradeRecord ended = started;
    ended.status = "failed";
    ended.failureClass = 5;
    ended.endedAt = "2026-12-15T08:03:00Z";
    // The whole log is passed again with its new ending, not only the added part.
    ended.log = started.log + "Upgrade failed.\n";
    ended.converter = "ZS000777";
    ended.device = "changed at the end";  // not part of an upgrade's end: kept as it began
    ASSERT_TRUE(CompleteUpgradeRecord(path_, ended, &error)) << error;
    rows = Unsent(path_);
    ASSERT_EQ(rows.size(), 1u);
    // All fields are expected as passed at the end but the device, which keeps its value from the
    // start.
    UpgradeRecord expected = ended;
    expected.device = started.device;
    ExpectEveryFieldAsWritten(rows[0], expected);

    UpgradeRecord again = ended;
    again.status = "ok";
    EXPECT_FALSE(CompleteUpgradeRecord(path_, again, &error)) << "a completed row is never changed";
    // The refusal names the id, so the message tells which row was meant.
    EXPECT_NE(error.find(ended.upgradeId), std::string::npos) << error;
    UpgradeRecord unknown = ended;
    // Well formed but belonging to no row: completing must fail and not insert one.
    unknown.upgradeId = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE(CompleteUpgradeRecord(path_, unknown, &error));
    UpgradeRecord stillRunning = ended;
    stillRunning.status = "running";
    EXPECT_FALSE(CompleteUpgradeRecord(path_, stillRunning, &error)) << "an end needs a verdict";
    // Still one row, still failed: none of the three refused calls added or changed anything.
    ASSERT_EQ(All(path_).size(), 1u);
    EXPECT_EQ(All(path_)[0].status, "failed");
}

TEST_F(UpgradeHistoryTest, RowsLeftRunningByThisStationBecomeInterruptedAtItsStart) {
    std::string error;
    // Begins a row and returns the record with the id it was given, which the checks below need to
    // tell the rows apart.
    const auto begin = [&](const std::string& station, const std::string& log) {
        UpgradeRecord r = Sample("sim");
        r.station = station;
        r.log = log;
        EXPECT_TRUE(BeginUpgradeRecord(path_, &r, &error)) << error;
        return r;
    };
    // This log stops in the middle of a line and the next one at a line's end, the two cases the
    // added line has to handle.
    const UpgradeRecord cut = begin("bench-1", "Waiting for the device...");
    const UpgradeRecord cutAtLine = begin("bench-1", "Sending block 3\n");
    const UpgradeRecord other = begin("bench-2", "Sending block 1\n");
    // Completed before the interruption, so it belongs to the same station but must not be
    // touched.
    UpgradeRecord done = begin("bench-1", "Sending\n");
    done.status = "ok";
    done.endedAt = "2026-12-15T08:02:00Z";
    ASSERT_TRUE(CompleteUpgradeRecord(path_, done, &error)) << error;
    ASSERT_EQ(Unsent(path_).size(), 1u);

    int count = -1;
    ASSERT_TRUE(InterruptRunningUpgradeRecords(path_, "bench-1", &count, &error)) << error;
    // Of the four rows, two are running at bench-1; the third is bench-2's and the fourth is
    // completed.
    EXPECT_EQ(count, 2);
    const std::vector<UpgradeRecord> rows = All(path_);
    ASSERT_EQ(rows.size(), 4u);
    const std::string line =
        "The upgrade was interrupted: the station stopped (killed or its power lost) before it ended.\n";
    EXPECT_EQ(rows[0].status, "interrupted");
    // The cut log has no newline at its end, so one is put in before the added line.
    EXPECT_EQ(rows[0].log, cut.log + "\n" + line) << "the log is kept, and says why it stops";
    // The end is the time of the call, so only its length is checked: 20 characters, as in
    // 2026-12-15T08:02:00Z.
    EXPECT_EQ(rows[0].endedAt.size(), 20u) << rows[0].endedAt;
    EXPECT_EQ(rows[1].status, "interrupted");
    // This log already ends in a newline, and no empty line may come between.
    EXPECT_EQ(rows[1].log, cutAtLine.log + line);
    EXPECT_EQ(rows[2].status, "running") << "another station's upgrade goes on";
    EXPECT_EQ(rows[2].log, other.log);
    EXPECT_EQ(rows[3].status, "ok");
    EXPECT_EQ(rows[3].log, done.log);

    // The interrupted rows wait for the server beside the completed one, once each.
    std::set<std::string> waiting;
    for (const UpgradeRecord& r : Unsent(path_)) waiting.insert(r.upgradeId);
    EXPECT_EQ(waiting, (std::set<std::string>{cut.upgradeId, cutAtLine.upgradeId, done.upgradeId}));
    // The late child still holds a valid id, but its row is no longer running, and only a running
    // row can be completed.
    UpgradeRecord late = cut;
    late.status = "ok";
    EXPECT_FALSE(CompleteUpgradeRecord(path_, late, &error)) << "a child that outlived its station cannot undo it";
    // The count is written again as 0, and the log compared below shows the line was not added a
    // second time.
    ASSERT_TRUE(InterruptRunningUpgradeRecords(path_, "bench-1", &count, &error)) << error;
    EXPECT_EQ(count, 0) << "an interrupted row is interrupted once";
    EXPECT_EQ(All(path_)[0].log, cut.log + "\n" + line);

    for (const std::string& id : waiting) ASSERT_TRUE(MarkUpgradeRecordSent(path_, id, &error)) << error;
    EXPECT_TRUE(Unsent(path_).empty()) << "nothing is sent twice";
    // A row that was running while the others were sent starts to wait only now, when its own
    // station interrupts it.
    ASSERT_TRUE(InterruptRunningUpgradeRecords(path_, "bench-2", &count, &error)) << error;
    EXPECT_EQ(count, 1);
    ASSERT_EQ(Unsent(path_).size(), 1u);
    EXPECT_EQ(Unsent(path_)[0].upgradeId, other.upgradeId);

    // A missing file counts as success with nothing to interrupt, not as an error.
    ASSERT_TRUE(InterruptRunningUpgradeRecords((dir_ / "none.sqlite").string(), "bench-1", &count, &error)) << error;
    EXPECT_EQ(count, 0) << "a station's first start has no history yet";
}

// A history of the version before the fixture was recorded is brought up in place: every row
// kept, with an empty fixture, and the rows already sent stay sent.
TEST_F(UpgradeHistoryTest, AVersion2HistoryGainsTheFixtureInPlace) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // The first row has a sent_at and the second NULL; that column alone decides which of them
        // still waits. Both have their upgrade_id already, so the change must keep these ids and
        // not make new ones.
        const char* script =
            "CREATE TABLE IF NOT EXISTS upgrades ( id INTEGER PRIMARY KEY AUTOINCREMENT, started_at TEXT NOT NULL,"
            " ended_at TEXT NOT NULL, program TEXT NOT NULL, version TEXT NOT NULL, host TEXT NOT NULL,"
            " user TEXT NOT NULL, device TEXT NOT NULL, converter TEXT NOT NULL, image_path TEXT NOT NULL,"
            " image_sha256 TEXT NOT NULL, image_kind TEXT NOT NULL, image_length INTEGER NOT NULL,"
            " command TEXT NOT NULL, status TEXT NOT NULL, class INTEGER NOT NULL, log TEXT NOT NULL,"
            " upgrade_id TEXT, station TEXT NOT NULL DEFAULT '', sent_at TEXT);"
            "CREATE UNIQUE INDEX IF NOT EXISTS upgrades_upgrade_id ON upgrades (upgrade_id);"
            "INSERT INTO upgrades VALUES (NULL, '2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z', 'zal-flash', '2.01',"
            " 'bench-1', 'op', 'sim', '', '/a.zal', 'aa', 'direct', 10, 'reprogram', 'ok', 0, 'one',"
            " '11111111-1111-4111-8111-111111111111', 'bench-1', '2026-01-01T00:02:00Z');"
            "INSERT INTO upgrades VALUES (NULL, '2026-01-02T00:00:00Z', '2026-01-02T00:01:00Z', 'zal-flash', '2.01',"
            " 'bench-1', 'op', 'sim', '', '/b.zal', 'bb', 'direct', 10, 'reprogram', 'failed', 3, 'two',"
            " '22222222-2222-4222-8222-222222222222', 'bench-1', NULL);"
            "PRAGMA user_version=2;";
        ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // This read is the first call on the old file and brings it up.
    const std::vector<UpgradeRecord> unsent = Unsent(path_);
    ASSERT_EQ(unsent.size(), 1u) << "the row already sent stays sent";
    EXPECT_EQ(unsent[0].upgradeId, "22222222-2222-4222-8222-222222222222");
    EXPECT_EQ(unsent[0].log, "two");
    EXPECT_EQ(unsent[0].fixture, "");
    EXPECT_EQ(QueryFile(path_, "PRAGMA user_version"), std::vector<std::string>{"3"});
    // The text before the bar is the fixture. A null fixture would make the whole joined value
    // null, so "|one" proves an empty text.
    EXPECT_EQ(QueryFile(path_, "SELECT fixture || '|' || log FROM upgrades ORDER BY id"),
              (std::vector<std::string>{"|one", "|two"}));

    UpgradeRecord r = Sample("sim");
    r.fixture = "fixture 4";
    std::string error;
    ASSERT_TRUE(BeginUpgradeRecord(path_, &r, &error)) << error;
    // Rows come oldest first, so the new one is at the back. It shows that the added column takes
    // values as well as its default.
    EXPECT_EQ(All(path_).back().fixture, "fixture 4");
}

}  // namespace
