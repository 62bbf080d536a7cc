// A history file of each test's own, and a sample record to write into it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "history/upgrade_history.h"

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
