// zal-flash run as a process against the simulated device: exit status, standard output equal to
// the log, --info, the access code and confirmation rules of --applcode.
#include "cli/zal_flash_fixture.h"
#include "history/upgrade_history.h"

namespace {

// Every log comparison for a direct upgrade below is exact, so this must match the program's
// separator to the character: 58 dashes.
const std::string RULE(58, '-');

// Standard output is compared whole, down to the lone "\r\n" after "Upgrade OK", so a progress
// line or message printed there by mistake fails the test.
TEST_F(ZalFlashTest, ADirectUpgradeWritesTheLogToStandardOutput) {
    const FlashRun r = Flash("--device sim samples/sample-direct.zal");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Please Power Up the device. \n" + RULE + "\nCUpgrade OK\r\n\n" + RULE +
                         "\nReprogramming ended correctly.\n");
    // rfind with start position 0 can match only at index 0, which makes this a starts-with check.
    EXPECT_EQ(r.err.rfind("zal-flash: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
        << "no progress bar without a terminal, one summary line";
}

TEST_F(ZalFlashTest, ASegmentedUpgradeWritesTheLogToStandardOutput) {
    // Row(12) is expected once for each segment sent: twice for this two-segment sample, once for
    // the single-entry image of the application code test.
    const FlashRun r = Flash("--device sim samples/sample-segmented.chy");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Row(0) + Row(12) + Row(12) + Row(6));
}

// A file named in any script (umlauts, CJK) is loaded, sent and recorded with its history, its path
// once, as UTF-8, on Windows as on Linux.
TEST_F(ZalFlashTest, AFileNamedInAnyScriptIsSentAndItsPathRecordedOnceAsUtf8) {
    const std::string name = "Pr\u00fcfung \u00c4\u00d6\u00dc \u56fa\u4ef6-\u30d5\u30a1\u30fc\u30e0.zal";
    // Building the path from a u8string makes the library take the bytes as UTF-8. From a plain
    // std::string, Windows would convert them through the active code page and name another file.
    const fs::path file = dir_ / fs::path(std::u8string(name.begin(), name.end()));
    const std::string bytes = ReadWholeFile(std::string(ZAL_BIN_DIR) + "/samples/sample-direct.zal");
    // The unnamed stream is destroyed at the end of this statement, so the copy is flushed and
    // closed before the program opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    const std::u8string whole = file.u8string();
    const std::string path(whole.begin(), whole.end());

    const FlashRun r = Flash("--device sim '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    std::vector<UpgradeRecord> rows;
    std::string error;
    // Up to five records are asked for although one is expected, so that a run recorded twice
    // shows up in the size check.
    ASSERT_TRUE(ReadLastUpgradeRecords((dir_ / "history.sqlite").string(), 5, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u) << r.err;
    EXPECT_EQ(rows[0].status, "ok");
    // The history is expected to hold the absolute path with "." and ".." resolved by text alone,
    // so the expected value is built the same way.
    const std::u8string recorded = fs::absolute(file).lexically_normal().u8string();
    EXPECT_EQ(rows[0].imagePath, std::string(recorded.begin(), recorded.end()));
    EXPECT_EQ(rows[0].imageLength, static_cast<int64_t>(bytes.size()));
}

TEST_F(ZalFlashTest, AFailedUpgradeExitsWithOne) {
    // A target that stays silent never sends its "C", so nothing stands between the two rules. The
    // exit status is 1 because the run was attempted; 2 is used below for runs refused beforehand.
    const FlashRun r = Flash(Scenario("Silent = 1\n") + " samples/sample-direct.zal");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Please Power Up the device. \n" + RULE + "\n\n" + RULE + "\nReprogramming FAILED!\n");
}

TEST_F(ZalFlashTest, ATraceRecordsEveryDriverCall) {
    const std::string trace = (dir_ / "trace.jsonl").string();
    const FlashRun r = Flash(Scenario("Type = 0\n") + " --trace '" + trace + "' samples/sample-segmented.chy");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = ReadWholeFile(trace);
    EXPECT_NE(text.find("\"op\":\"FT_Open\""), std::string::npos);
    EXPECT_NE(text.find("\"op\":\"FT_Close\""), std::string::npos);
    // The pattern starts at the opening quote of the data and leaves out the closing one, so a
    // write must begin with 55 AA 55 25 but may have any length.
    EXPECT_NE(text.find("\"data\":\"55aa5525"), std::string::npos) << "boot frames tagged for reprogramming";
}

TEST_F(ZalFlashTest, InfoShowsEachEntryAndWhyItIsOrIsNotSent) {
    // Each entry starts with its offset and length, and all but the first break one rule.
    // 0xFFFFFF00 + 0x200 is 0x100000100, which cut to 32 bits would be 0x100 and look in range.
    // 2000 + 1001 is 3001, one more than the 3000 bytes of the image.
    const auto image = Segmented(3000, {
                                           {0, 1000, 0, 13, 1},
                                           {0, 0, 0, 13, 2},
                                           {0, 1000, 0, 12, 1},
                                           {0, 1000, 0, 13, 1, true},
                                           {0xFFFFFF00u, 0x200, 0, 13, 1},
                                           {2000, 1001, 0, 13, 1},  // one byte past the file's end
                                       });
    const FlashRun r = Flash("--info '" + Write("image.chy", image) + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("segmented"), std::string::npos);
    EXPECT_NE(r.out.find("3000 bytes"), std::string::npos);
    EXPECT_NE(r.out.find("\"test image\""), std::string::npos);
    for (const char* verdict : {"yes", "no: empty", "no: address1 is not 13", "no: sum mismatch",
                                "no: reaches past the buffer", "no: reaches past the end of the image"})
        EXPECT_NE(r.out.find(verdict), std::string::npos) << verdict << "\n" << r.out;
}

TEST_F(ZalFlashTest, AFileThatCannotBeLoadedSendsNothing) {
    // One path does not exist and the other does but is a folder; both must end in the same
    // message and an empty log.
    for (const std::string& file : {std::string("/nonexistent/firmware.zal"), dir_.string()}) {
        SCOPED_TRACE(file);
        const FlashRun r = Flash("--device sim '" + file + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(Row(4) + ": " + Row(5)), std::string::npos) << r.err;
    }
}

TEST_F(ZalFlashTest, UsageErrorsExitWithTwo) {
    for (const std::string& arguments : {std::string(""), std::string("--no-such-option x.zal"),
                                         std::string("--device nonsense samples/sample-direct.zal"),
                                         std::string("--yes samples/sample-segmented.chy")}) {
        SCOPED_TRACE(arguments);
        const FlashRun r = Flash(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ZalFlashTest, TheApplicationCodeChangeNeedsTheRightCodeAndAConfirmation) {
    const std::string image = Write("image.chy", Segmented(1000, {{0, 1000, 0, 13, 1}}));
    const std::string trace = (dir_ / "trace.jsonl").string();
    struct Case {
        const char* name;
        std::string environment;
        std::string arguments;
        int status;
    };
    // The wrong codes are near misses: one differs only in letter case, the other only by a blank
    // at its end, whose inner quotes keep it through the shell. The code must therefore be
    // compared exactly, without trimming.
    const Case cases[] = {
        {"no code and no terminal", "", "--applcode --yes", 2},
        {"wrong code", "ZAL_ACCESS_CODE=qxw_vorpaxient", "--applcode --yes", 2},
        {"trailing blank", "ZAL_ACCESS_CODE='QXW_vorpaxient '", "--applcode --yes", 2},
        {"right code, no confirmation and no terminal", "ZAL_ACCESS_CODE=QXW_vorpaxient", "--applcode", 2},
        {"right code and --yes", "ZAL_ACCESS_CODE=QXW_vorpaxient", "--applcode --yes", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace has to come from this run alone, or a command recorded earlier would count
        // against a refused case.
        fs::remove(trace);
        const FlashRun r = Flash(c.arguments + " --device sim --trace '" + trace + "' '" + image + "'", c.environment);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find("QXW"), std::string::npos) << "the code is never echoed";
        const std::string calls = ReadWholeFile(trace);
        // The application-code command: "3TE" and command byte 0xCA, to bus address 13, 255.
        const bool sentApplCode = calls.find("\"data\":\"335445ca0dff02") != std::string::npos;
        // Checked in both directions: a refused run must not have sent the command, and a run that
        // reports success must have.
        EXPECT_EQ(sentApplCode, c.status == 0);
        if (c.status != 0)
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out, Row(0) + Row(12) + Row(6));
    }
}

TEST_F(ZalFlashTest, TheApplicationCodeChangeRefusesADirectImage) {
    // The right code and --yes are both given, so the kind of image is the one thing left to
    // refuse.
    const FlashRun r =
        Flash("--applcode --yes --device sim samples/sample-direct.zal", "ZAL_ACCESS_CODE=QXW_vorpaxient");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

}  // namespace
