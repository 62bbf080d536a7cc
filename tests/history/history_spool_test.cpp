// The local history as the spool for a history server: an older file is brought up in place with
// an upgrade_id for every row it had, and rows are handed out oldest first until noted as sent.
// And which history a station uses, from the option, ZAL_HISTORY and the History setting.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "history/history_fixture.h"
#include "history/history_server.h"
#include "history/history_target.h"
#include "history/upgrade_history.h"
#include "support/files.h"

namespace {

// value null: unset.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so null and "" both end as unset there.
    _putenv_s(name, value ? value : "");
#else
    // Elsewhere an empty value would stay set, so null needs its own unsetenv. The 1 lets setenv
    // replace what an earlier case left.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// A history as version 1 of the program wrote it.
void WriteVersion1History(const std::string& path) {
    sqlite3* db = nullptr;
    // ASSERT_ returns from the function it stands in, which is why this helper returns void and
    // gives its database by path.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The table has no upgrade_id, station, sent_at or fixture, and user_version=1 tells which
    // layout it is. The NULL ids let SQLite number the rows 1 and 2. The WAL mode is kept in the
    // file and outlasts this connection.
    const char* script =
        "CREATE TABLE IF NOT EXISTS upgrades ( id INTEGER PRIMARY KEY AUTOINCREMENT, started_at TEXT NOT NULL,"
        " ended_at TEXT NOT NULL, program TEXT NOT NULL, version TEXT NOT NULL, host TEXT NOT NULL, user TEXT NOT NULL,"
        " device TEXT NOT NULL, converter TEXT NOT NULL, image_path TEXT NOT NULL, image_sha256 TEXT NOT NULL,"
        " image_kind TEXT NOT NULL, image_length INTEGER NOT NULL, command TEXT NOT NULL, status TEXT NOT NULL,"
        " class INTEGER NOT NULL, log TEXT NOT NULL);"
        "INSERT INTO upgrades VALUES (NULL, '2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z', 'zal-flash', '2.00',"
        " 'bench-1', 'op', 'sim', '', '/a.zal', 'aa', 'direct', 10, 'reprogram', 'ok', 0, 'one');"
        "INSERT INTO upgrades VALUES (NULL, '2026-01-02T00:00:00Z', '2026-01-02T00:01:00Z', 'zal-flash', '2.00',"
        " 'bench-1', 'op', 'sim', '', '/b.zal', 'bb', 'direct', 10, 'reprogram', 'failed', 3, 'two');"
        "PRAGMA user_version=1;"
        "PRAGMA journal_mode=WAL;";
    ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection moves the WAL's content into the main file, so a later reader,
    // or a comparison of bytes, finds both rows there.
    sqlite3_close(db);
}

// The whole schema of a file: tables and indexes, as SQLite keeps their statements.
std::vector<std::string> Schema(const std::string& path) {
    // An index that SQLite makes by itself has a null sql, and one null would turn the whole
    // joined text null. Ordering by name keeps the order of creation out of the comparison.
    return QueryFile(path, "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
}

TEST_F(UpgradeHistoryTest, AVersion1HistoryIsBroughtUpInPlaceAndEveryRowWaitsOnce) {
    // SQLite creates a missing file but not its missing folder.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    WriteVersion1History(path_);
    std::string error;
    std::vector<UpgradeRecord> rows;
    // A read is the first call to touch the old file, so reading alone has to bring it up.
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 10, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    UpgradeRecord second;
    // The id is made during the change and cannot be foretold, so it is copied from the row here,
    // and its form is checked further down.
    second.upgradeId = rows[1].upgradeId;
    second.station = "bench-1";  // its host
    second.startedAt = "2026-01-02T00:00:00Z";
    second.endedAt = "2026-01-02T00:01:00Z";
    second.program = "zal-flash";
    second.version = "2.00";
    second.host = "bench-1";
    second.user = "op";
    second.device = "sim";
    second.imagePath = "/b.zal";
    second.imageSha256 = "bb";
    second.imageKind = "direct";
    second.imageLength = 10;
    second.command = "reprogram";
    second.status = "failed";
    second.failureClass = 3;
    second.log = "two";
    ExpectEveryFieldAsWritten(rows[1], second);
    EXPECT_EQ(rows[0].log, "one");
    // The file goes from 1 to 3 in a single call, gaining the columns of both later layouts.
    EXPECT_EQ(QueryFile(path_, "PRAGMA user_version"), std::vector<std::string>{"3"});
    const std::string fresh = (dir_ / "fresh.sqlite").string();
    ASSERT_TRUE(AppendUpgradeRecord(fresh, Sample("sim"), &error)) << error;
    // The statements are compared as text, so a column added to the old table in another order or
    // with other wording than in a new file fails here.
    EXPECT_EQ(Schema(path_), Schema(fresh)) << "laid out as a file made new";
    int64_t waiting = 0;
    ASSERT_TRUE(CountUnsentUpgradeRecords(path_, &waiting, &error)) << error;
    EXPECT_EQ(waiting, 2);

    // This row brings a station of its own, while the two old rows had none and took their host's
    // name.
    UpgradeRecord added = Sample("sim");
    added.station = "line-3-a";
    ASSERT_TRUE(AppendUpgradeRecord(path_, added, &error)) << error;
    std::vector<UpgradeRecord> unsent;
    ASSERT_TRUE(ReadUnsentUpgradeRecords(path_, 10, &unsent, &error)) << error;
    ASSERT_EQ(unsent.size(), 3u);
    EXPECT_EQ(unsent[0].log, "one") << "oldest first";
    EXPECT_EQ(unsent[0].station, "bench-1");
    EXPECT_EQ(unsent[2].station, "line-3-a");
    std::set<std::string> ids;
    for (const UpgradeRecord& r : unsent) {
        // A UUID in text is 32 hex digits and 4 hyphens, 36 in all. Index 14 follows 8 digits, a
        // hyphen, 4 digits and a hyphen, so it is the version digit, 4 for a random one.
        EXPECT_EQ(r.upgradeId.size(), 36u) << r.upgradeId;
        EXPECT_EQ(r.upgradeId[14], '4') << "a random UUID: " << r.upgradeId;
        ids.insert(r.upgradeId);
    }
    // The set drops duplicates, so three entries prove three different ids.
    EXPECT_EQ(ids.size(), 3u);

    // Rows are marked by upgrade_id, not by row number. Of the three waiting, the oldest leaves
    // and two stay.
    ASSERT_TRUE(MarkUpgradeRecordSent(path_, unsent[0].upgradeId, &error)) << error;
    std::vector<UpgradeRecord> still;
    ASSERT_TRUE(ReadUnsentUpgradeRecords(path_, 10, &still, &error)) << error;
    ASSERT_EQ(still.size(), 2u);
    EXPECT_EQ(still[0].upgradeId, unsent[1].upgradeId) << "a row keeps its id from one sending to the next";
    ASSERT_TRUE(ReadUnsentUpgradeRecords(path_, 1, &still, &error)) << error;
    EXPECT_EQ(still.size(), 1u);
    // The limit of 1 above held back a row without marking it: the count is still 2.
    ASSERT_TRUE(CountUnsentUpgradeRecords(path_, &waiting, &error)) << error;
    EXPECT_EQ(waiting, 2);
}

// A step of the change that fails (here a line tool's trigger refuses the rows' update, after the
// new columns are in) leaves the file as it was: still version 1, every row, the same bytes.
TEST_F(UpgradeHistoryTest, AVersion1HistoryThatCannotBeBroughtUpIsLeftAsItWas) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    WriteVersion1History(path_);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // ABORT undoes the failing statement but not the earlier ones of its transaction, so
        // columns already added go away only if the whole change is rolled back.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER audited BEFORE UPDATE ON upgrades BEGIN"
                               " SELECT RAISE(ABORT, 'rows are never changed'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Taken after the trigger is in and the connection closed, so any later difference comes from
    // the calls under test.
    const std::string before = ReadWholeFile(path_);
    std::string error;
    std::vector<UpgradeRecord> rows;
    EXPECT_FALSE(ReadLastUpgradeRecords(path_, 10, &rows, &error));
    // The trigger's own words must reach the caller, along with the version the file is still at.
    EXPECT_NE(error.find("rows are never changed"), std::string::npos) << error;
    EXPECT_NE(error.find("version 1"), std::string::npos) << error;
    // Appending meets the same refusal, and the bytes are compared only after both calls.
    EXPECT_FALSE(AppendUpgradeRecord(path_, Sample("sim"), &error));
    EXPECT_EQ(ReadWholeFile(path_), before);
    EXPECT_EQ(QueryFile(path_, "PRAGMA user_version"), std::vector<std::string>{"1"});
    EXPECT_EQ(QueryFile(path_, "SELECT log FROM upgrades ORDER BY id"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(UpgradeHistoryTest, TheHistoryIsChosenByOptionThenEnvironmentThenSetting) {
    const std::string server = "postgresql:///line?host=/run/postgresql";
    struct Case {
        const char* name;
        std::string option;
        const char* environment;  // null: unset
        std::string setting;
        std::string localPath;  // "default" for the default file
        std::string server;
    };
    // The second case sets all three sources and must yield /o.sqlite, the option's. "off" leaves
    // both targets empty although the setting names a server. A server leaves the local file at
    // its default, since rows are kept there too. The last case shows that an = alone does not
    // make a server: "./a=b.sqlite" is a path.
    const Case cases[] = {
        {"nothing set", "", nullptr, "", "default", ""},
        {"the option first", "/o.sqlite", "/e.sqlite", server, "/o.sqlite", ""},
        {"then the environment", "", "/e.sqlite", server, "/e.sqlite", ""},
        {"then the setting", "", nullptr, "/s.sqlite", "/s.sqlite", ""},
        {"off", "", "off", server, "", ""},
        {"a server in the setting", "", nullptr, server, "default", server},
        {"a service", "service=line", nullptr, "", "default", "service=line"},
        {"key=value", "", "host=db dbname=line", "", "default", "host=db dbname=line"},
        {"a file whose name has =", "./a=b.sqlite", nullptr, "", "./a=b.sqlite", ""},
    };
    // The result tells whether this build has a PostgreSQL client, and so which outcome the server
    // cases below must have.
    const bool client = CheckHistoryServer("service=line", nullptr);
    const char* saved = std::getenv("ZAL_HISTORY");
    // Copied at once, because changing the environment may invalidate the pointer getenv returned.
    const std::string kept = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironment("ZAL_HISTORY", c.environment);
        HistoryTarget target;
        std::string error;
        // A build without a PostgreSQL client (Windows) knows a server when it sees one, and says so.
        if (!c.server.empty() && !client) {
            EXPECT_FALSE(ChooseHistoryTarget(c.option, c.setting, "", &target, &error));
            EXPECT_NE(error.find("PostgreSQL"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ChooseHistoryTarget(c.option, c.setting, "", &target, &error)) << error;
        // The default path depends on the machine and user, so the table holds a word for it and
        // the path is asked for here.
        EXPECT_EQ(target.localPath, c.localPath == "default" ? DefaultHistoryPath() : c.localPath);
        EXPECT_EQ(target.server, c.server);
        // With an empty station argument the host name stands in.
        EXPECT_EQ(target.station, HostName());
    }
    // Here saved only tells set from unset; the text comes from the copy.
    SetEnvironment("ZAL_HISTORY", saved ? kept.c_str() : nullptr);

    HistoryTarget target;
    std::string error;
    ASSERT_TRUE(ChooseHistoryTarget("/x.sqlite", "", "bench-7", &target, &error));
    EXPECT_EQ(target.station, "bench-7");
    // Refused with or without a client, and the message must not repeat the password.
    EXPECT_FALSE(ChooseHistoryTarget("host=db password = pw", "", "", &target, &error));
    EXPECT_EQ(error.find("pw"), std::string::npos) << error;
}

}  // namespace
