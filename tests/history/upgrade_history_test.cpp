// The upgrade history: rows read back as written (any byte in the log), and files that are not our
// history left untouched with a reason.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "history/history_fixture.h"
#include "history/upgrade_history.h"

namespace fs = std::filesystem;

namespace {

// Reads the same row by both ways out of the history, the last rows and the unsent ones, so a
// field lost by either reader shows.
TEST_F(UpgradeHistoryTest, EveryFieldReadsBackAsWritten) {
    const UpgradeRecord written = RecordWithEveryFieldSet();
    std::string error;
    ASSERT_TRUE(AppendUpgradeRecord(path_, written, &error)) << error;
    // A second, different row makes it visible which end of the table a limit keeps.
    ASSERT_TRUE(AppendUpgradeRecord(path_, Sample("ftdi:ZS000002"), &error)) << error;

    std::vector<UpgradeRecord> rows;
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 1, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].device, "ftdi:ZS000002") << "the last row";
    // A limit above the number of rows returns them all, in the order they were written, and not
    // newest first.
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 10, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    ExpectEveryFieldAsWritten(rows[0], written);
    EXPECT_LT(rows[0].id, rows[1].id);
    // With a limit of 1 the unsent rows give the first one written, where the last rows gave the
    // second.
    ASSERT_TRUE(ReadUnsentUpgradeRecords(path_, 1, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    ExpectEveryFieldAsWritten(rows[0], written);
}

// The table is an interface of its own (line tools read it with plain SQL), so each column is
// read by its name, with a value no other column holds: two columns swapped on the way in show.
TEST_F(UpgradeHistoryTest, EachColumnHoldsItsOwnFieldWhenReadByName) {
    UpgradeRecord written = Sample("sim:line-7.ini");
    // Set here so that these columns hold values of their own; the check for equal values below
    // depends on it.
    written.command = "applcode";
    written.upgradeId = "5d0c1f7e-8a2b-4c3d-9e4f-a1b2c3d4e5f6";
    written.station = "line-3-a";
    written.fixture = "fixture 2";
    std::string error;
    ASSERT_TRUE(AppendUpgradeRecord(path_, written, &error)) << error;

    // Values are held as text, numbers too, because each column is read back as text; type tells
    // separately how SQLite stored it.
    struct Column {
        const char* name;
        std::string value;
        int type;
    };
    const Column columns[] = {
        {"started_at", written.startedAt, SQLITE_TEXT},
        {"ended_at", written.endedAt, SQLITE_TEXT},
        {"program", written.program, SQLITE_TEXT},
        {"version", written.version, SQLITE_TEXT},
        {"host", written.host, SQLITE_TEXT},
        {"user", written.user, SQLITE_TEXT},
        {"device", written.device, SQLITE_TEXT},
        {"converter", written.converter, SQLITE_TEXT},
        {"image_path", written.imagePath, SQLITE_TEXT},
        {"image_sha256", written.imageSha256, SQLITE_TEXT},
        {"image_kind", written.imageKind, SQLITE_TEXT},
        {"image_length", "2048", SQLITE_INTEGER},
        {"command", "applcode", SQLITE_TEXT},
        {"status", written.status, SQLITE_TEXT},
        {"class", "3", SQLITE_INTEGER},
        {"log", written.log, SQLITE_TEXT},
        {"upgrade_id", written.upgradeId, SQLITE_TEXT},
        {"station", written.station, SQLITE_TEXT},
        {"fixture", written.fixture, SQLITE_TEXT},
    };
    sqlite3* db = nullptr;
    // Read only, as a line tool would: the check goes past the history's own code and cannot
    // change the file.
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const Column& c : columns) {
        SCOPED_TRACE(c.name);
        for (const Column& other : columns) {
            // Skips the column itself by address, not by value, since an equal value elsewhere is
            // just what this loop looks for.
            if (&other == &c) continue;
            // If two columns had the same value, swapping them would go unseen, so a sample that
            // cannot tell them apart stops the test.
            ASSERT_NE(other.value, c.value) << "the sample must tell " << other.name << " apart";
        }
        const std::string query = std::string("SELECT ") + c.name + " FROM upgrades";
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        // The type is asked for before the text, because reading a number as text may convert the
        // value in place. Class must be stored as the integer 3, not as "3".
        EXPECT_EQ(sqlite3_column_type(statement, 0), c.type);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The byte count is asked for after the text, so it is the length of that text. Building
        // the string from it keeps any zero byte, where a plain C string would end.
        EXPECT_EQ(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(statement, 0))), c.value);
        // One row was appended, so a second step has to find the end.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << "one row";
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

// Line tools and older programs read the file as it has always been laid out: column by column,
// as PRAGMA table_info tells it.
TEST_F(UpgradeHistoryTest, TheFileKeepsItsLayout) {
    std::string error;
    // Appending to a missing file creates it, so this is the layout of a new file. Each column
    // becomes one text: station, declared TEXT NOT NULL DEFAULT '', gives "station TEXT NOT NULL
    // ''". The order counts as well, and newer columns stand at the end, where they do not move
    // the older ones.
    ASSERT_TRUE(AppendUpgradeRecord(path_, Sample("sim"), &error)) << error;
    // name, declared type, NOT NULL, default ("null": none), primary key
    // clang-format off
    const std::vector<std::string> expected = {
        "id INTEGER null pk",           "started_at TEXT NOT NULL null",    "ended_at TEXT NOT NULL null",
        "program TEXT NOT NULL null",   "version TEXT NOT NULL null",       "host TEXT NOT NULL null",
        "user TEXT NOT NULL null",      "device TEXT NOT NULL null",        "converter TEXT NOT NULL null",
        "image_path TEXT NOT NULL null", "image_sha256 TEXT NOT NULL null", "image_kind TEXT NOT NULL null",
        "image_length INTEGER NOT NULL null", "command TEXT NOT NULL null", "status TEXT NOT NULL null",
        "class INTEGER NOT NULL null",  "log TEXT NOT NULL null",           "upgrade_id TEXT null",
        "station TEXT NOT NULL ''",     "sent_at TEXT null",                "fixture TEXT NOT NULL ''",
    };
    // clang-format on
    EXPECT_EQ(QueryFile(path_,
                        "SELECT name || ' ' || type || iif(\"notnull\", ' NOT NULL', '') || ' ' ||"
                        " coalesce(dflt_value, 'null') || iif(pk, ' pk', '') FROM pragma_table_info('upgrades')"
                        " ORDER BY cid"),
              expected);
}

// Each case is tried with an append and then with the three reading calls, and the bytes are
// compared after both.
TEST_F(UpgradeHistoryTest, AFileThatIsNotOurHistoryIsLeftUntouchedWithAReason) {
    const fs::path foreign = dir_ / "foreign.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.string().c_str(), &db), SQLITE_OK);
        // A sound database with a table of its own; its user_version is still SQLite's initial 0.
        sqlite3_exec(db, "CREATE TABLE invoices (n INTEGER); INSERT INTO invoices VALUES (7);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    const fs::path newer = dir_ / "newer.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.string().c_str(), &db), SQLITE_OK);
        // The table has the right name but the version is 9, above the 3 this program writes, so
        // the name alone must not be enough.
        sqlite3_exec(db, "CREATE TABLE upgrades (id INTEGER); PRAGMA user_version=9;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const fs::path corrupt = dir_ / "corrupt.sqlite";
    // 4096 equal bytes do not begin with the header SQLite requires, so opening or reading it as a
    // database fails.
    std::ofstream(corrupt, std::ios::binary) << std::string(4096, '\x5a');
    const fs::path notAFolder = dir_ / "file";
    // A plain file where the history's folder would have to be, so the folder cannot be created.
    std::ofstream(notAFolder) << "x";

    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"another program's database", foreign.string()},
        {"a later schema", newer.string()},
        {"not a database at all", corrupt.string()},
        {"a folder that cannot be made", (notAFolder / "history.sqlite").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadWholeFile(c.path);
        std::string error;
        EXPECT_FALSE(AppendUpgradeRecord(c.path, Sample("sim"), &error));
        // A refusal without a message would leave the operator with no reason.
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadWholeFile(c.path), before) << "left untouched";
        std::vector<UpgradeRecord> rows;
        int64_t waiting = 0;
        error.clear();
        // Reading must fail for the three files that exist. In the folder case there is no file,
        // and either answer is accepted, because a history that does not exist yet may read as
        // empty.
        EXPECT_FALSE(ReadLastUpgradeRecords(c.path, 5, &rows, &error) && fs::exists(c.path));
        EXPECT_FALSE(ReadUnsentUpgradeRecords(c.path, 5, &rows, &error) && fs::exists(c.path));
        EXPECT_FALSE(CountUnsentUpgradeRecords(c.path, &waiting, &error) && fs::exists(c.path));
        // Compared again, since reading also brings an older file up to date and so could write.
        EXPECT_EQ(ReadWholeFile(c.path), before) << "left untouched by reading";
    }
}

}  // namespace
