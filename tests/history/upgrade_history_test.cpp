// The upgrade history: rows read back as written (any byte in the log), parallel writers losing no
// row, and files that are not our history left untouched with a reason.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "history/upgrade_history.h"

namespace fs = std::filesystem;

namespace {

class UpgradeHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zal-history-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "nested" / "history.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static UpgradeRecord Sample(const std::string& device) {
        UpgradeRecord r;
        r.startedAt = "2026-12-15T08:00:00Z";
        r.endedAt = "2026-12-15T08:01:00Z";
        r.program = "zal-flash";
        r.version = "2.01";
        r.host = "line-3";
        r.user = "operator";
        r.device = device;
        r.converter = "ZS000001";
        r.imagePath = "/srv/images/unit.chy";
        r.imageSha256 = std::string(64, 'a');
        r.imageKind = "segmented";
        r.imageLength = 2048;
        r.command = "reprogram";
        r.status = "failed";
        r.failureClass = 3;
        r.log = "Device connected.\n";
        return r;
    }

    fs::path dir_;
    std::string path_;
};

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

TEST_F(UpgradeHistoryTest, EightParallelWritersLoseNoRow) {
    constexpr int kWriters = 8, kRowsEach = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kRowsEach; ++i) {
                std::string error;
                if (!AppendUpgradeRecord(path_, Sample("sim:" + std::to_string(w)), &error)) {
                    std::fprintf(stderr, "writer %d: %s\n", w, error.c_str());
                    ok = false;
                }
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<UpgradeRecord> rows;
    std::string error;
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 1000, &rows, &error)) << error;
    EXPECT_EQ(rows.size(), size_t{kWriters * kRowsEach});
}

TEST_F(UpgradeHistoryTest, AFileThatIsNotOurHistoryIsLeftUntouchedWithAReason) {
    const fs::path foreign = dir_ / "foreign.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE invoices (n INTEGER); INSERT INTO invoices VALUES (7);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const fs::path newer = dir_ / "newer.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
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
