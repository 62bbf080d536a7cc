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

TEST_F(UpgradeHistoryTest, ARowReadsBackAsWrittenWhateverBytesTheLogHolds) {
    UpgradeRecord written = Sample("sim");
    for (int b = 0; b < 256; ++b) written.log += static_cast<char>(b);
    std::string error;
    ASSERT_TRUE(AppendUpgradeRecord(path_, written, &error)) << error;
    ASSERT_TRUE(AppendUpgradeRecord(path_, Sample("ftdi:ZS000002"), &error)) << error;

    std::vector<UpgradeRecord> rows;
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 1, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].device, "ftdi:ZS000002") << "the last row";
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 10, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    const UpgradeRecord& read = rows[0];
    EXPECT_EQ(read.log, written.log);
    EXPECT_EQ(read.status, "failed");
    EXPECT_EQ(read.failureClass, 3);
    EXPECT_EQ(read.imageLength, 2048);
    EXPECT_EQ(read.imageSha256, written.imageSha256);
    EXPECT_LT(rows[0].id, rows[1].id);
}

TEST_F(UpgradeHistoryTest, AFileThatIsNotOurHistoryIsLeftUntouchedWithAReason) {
    const fs::path foreign = dir_ / "foreign.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.string().c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE invoices (n INTEGER); INSERT INTO invoices VALUES (7);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const fs::path newer = dir_ / "newer.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.string().c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE upgrades (id INTEGER); PRAGMA user_version=9;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const fs::path corrupt = dir_ / "corrupt.sqlite";
    std::ofstream(corrupt, std::ios::binary) << std::string(4096, '\x5a');
    const fs::path notAFolder = dir_ / "file";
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
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadWholeFile(c.path), before) << "left untouched";
        std::vector<UpgradeRecord> rows;
        error.clear();
        EXPECT_FALSE(ReadLastUpgradeRecords(c.path, 5, &rows, &error) && fs::exists(c.path));
    }
}

}  // namespace
