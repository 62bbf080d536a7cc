// A history file of each test's own, and a sample record to write into it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/upgrade_history.h"

// A record whose every field holds a value no other field holds and none holds by default: texts
// with quotes, line breaks and characters beyond ASCII, a length past 32 bits, a log of every
// byte. Times and the UUID are ones a server's timestamptz and uuid take.
inline UpgradeRecord RecordWithEveryFieldSet() {
    UpgradeRecord r;
    r.upgradeId = "0f8e2a4c-1b3d-4e5f-9a7b-c6d8e0f21345";
    r.station = "linea 3 \"saldatura\" – banco 2";
    r.startedAt = "2026-12-15T08:00:00Z";
    r.endedAt = "2026-12-15T08:01:07Z";
    r.program = "zal-upgrade";
    r.version = "2.01-ß";
    r.host = "stazione-é'1";
    r.user = "Jürgen O'Brien; DROP TABLE upgrades; --";
    r.device = "sim:/etc/zal/линия \"7\".ini";
    r.converter = "ZS000001\nZS000002";
    r.imagePath = "/srv/immagini/unità 'nuova'/\"unit\".chy";
    r.imageSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    r.imageKind = "segmented";
    r.imageLength = 5'000'000'123;
    r.command = "applcode";
    r.status = "not-sent";
    r.failureClass = 7;
    r.log = "Device connected.\r\n'single' \"double\" ✓\n";
    for (int b = 0; b < 256; ++b) r.log += static_cast<char>(b);
    r.fixture = "banco \"2\" – ß";
    return r;
}

// Every field of the record read back is the one written; the row's number is the database's own.
inline void ExpectEveryFieldAsWritten(const UpgradeRecord& read, const UpgradeRecord& written) {
    EXPECT_GT(read.id, 0);
    EXPECT_EQ(read.upgradeId, written.upgradeId);
    EXPECT_EQ(read.station, written.station);
    EXPECT_EQ(read.startedAt, written.startedAt);
    EXPECT_EQ(read.endedAt, written.endedAt);
    EXPECT_EQ(read.program, written.program);
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.host, written.host);
    EXPECT_EQ(read.user, written.user);
    EXPECT_EQ(read.device, written.device);
    EXPECT_EQ(read.converter, written.converter);
    EXPECT_EQ(read.imagePath, written.imagePath);
    EXPECT_EQ(read.imageSha256, written.imageSha256);
    EXPECT_EQ(read.imageKind, written.imageKind);
    EXPECT_EQ(read.imageLength, written.imageLength);
    EXPECT_EQ(read.command, written.command);
    EXPECT_EQ(read.status, written.status);
    EXPECT_EQ(read.failureClass, written.failureClass);
    EXPECT_EQ(read.log, written.log);
    EXPECT_EQ(read.fixture, written.fixture);
}

// The first column of every row a query on the file gives, as text ("null" for NULL); the file
// is opened read-only, so the query cannot change it.
inline std::vector<std::string> QueryFile(const std::string& path, const std::string& sql) {
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            texts.emplace_back(text ? text : "null");
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return texts;
}

class UpgradeHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("zal-history-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "nested" / "history.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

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

    std::filesystem::path dir_;
    std::string path_;
};
