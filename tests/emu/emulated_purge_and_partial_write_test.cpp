// The receive and transmit sides at their edges, against the emulated FT232R: bytes the target
// sent before the upgrade began never reach its log, and a write that times out part way reports
// exactly what went to the line.
#include <gtest/gtest.h>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

class EmulatedEdgeTest : public ::testing::Test {
protected:
    fs::path dir_ = fs::temp_directory_path() / ("zal-emu-edge-" + std::to_string(getpid()));
    void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(EmulatedEdgeTest, BytesTheTargetSentBeforeTheUpgradeNeverReachTheLog) {
    // "STALE-REPLY" arrives while the converter is being opened, before the upgrade's purge.
    const EmulatedRun r = RunEmulated(dir_, "Stale = 5354414c452d5245504c59\nRequestDelay = 0.05\n",
                                      "timeout 60 ./zal-flash --json --device ftdi samples/sample-direct.zal");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("STALE"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("STALE"), std::string::npos) << r.err;
    EXPECT_TRUE(r.report["xmodem"]["eot"].get<bool>());
}

TEST_F(EmulatedEdgeTest, AWriteThatTimesOutPartWaySaysHowMuchWentToTheLine) {
    // 3000 bytes take about 3 s at 9600 baud: a 200 ms time-out ends the write in the middle.
    const EmulatedRun r = RunEmulated(dir_, "", "timeout 60 ./zal-emu-probe write-timeout 200");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    unsigned status = 99;
    unsigned written = 0;
    const size_t at = r.out.find("write ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "write %u %u", &status, &written), 2) << r.out;
    EXPECT_EQ(status, 0u) << "a time-out is no error: the count is the answer";
    EXPECT_GT(written, 128u) << "more than the transmit buffer took at once";
    EXPECT_LT(written, 1500u);
    size_t onLine = 0;
    for (const auto& chunk : r.report["line"]) onLine += chunk["hex"].get<std::string>().size() / 2;
    EXPECT_EQ(onLine, written) << "the count is what the chip took, no more and no less";
}

}  // namespace
