// A replay trace comes from anywhere: every number and length it gives is bounded by what a real
// driver could have answered and each line by a sane length, so memory never follows a number in
// the trace; a trace past a bound is refused at that line, with its number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/usb/replay/recorded_trace.h"
#include "platform/usb/usb_driver.h"

namespace {

class ReplayBounds : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "zal_replay_bounds_" + std::to_string(::getpid()) + ".jsonl";
    }
    void TearDown() override {
        UsbSetBackend(nullptr);
        std::remove(path_.c_str());
    }
    void WriteTrace(const std::vector<std::string>& lines) {
        std::ofstream out(path_, std::ios::binary);
        for (const std::string& line : lines) out << line << '\n';
    }
    std::string path_;
};

std::string Hex(size_t bytes) { return std::string(2 * bytes, 'a'); }

TEST_F(ReplayBounds, ATracePastABoundIsRefusedAtItsLine) {
    const std::string count = R"({"op":"FT_CreateDeviceInfoList","status":0,"t":0,"count":)";
    const std::string list = R"({"op":"FT_GetDeviceInfoList","status":0,"t":0,"type":5,"count":)";
    struct Case {
        const char* name;
        std::string line;  // line 3 of the trace
        std::string why;
    };
    const Case cases[] = {
        {"a device count of 20 000 000", count + "20000000}", "a device count from 0 to 1024"},
        {"a device list of 20 000 000", list + "20000000}", "a device count from 0 to 1024"},
        {"bytes waiting beyond any driver's queue", R"({"op":"FT_GetStatus","status":0,"t":0,"rx":4294967295})",
         "a byte count from 0 to 16777216"},
        {"polls folded beyond any wait",
         R"({"op":"FT_GetStatus","status":0,"t":0,"rx":0,"repeat":18446744073709551615})",
         "a whole number from 1 to 1000000000"},
        {"a read asked for 4 GiB", R"({"op":"FT_Read","status":0,"t":0,"asked":4294967295,"data":""})",
         "a byte count from 0 to 16777216"},
        {"a write of 4 GiB", R"({"op":"FT_Write","status":0,"t":0,"asked":4294967295,"written":0,"data":""})",
         "a byte count from 0 to 16777216"},
        {"a serial number of 10 000 bytes",
         R"({"op":"FT_EE_Read","status":0,"t":0,"pins":[2,3,0,1],"serial":")" + std::string(10000, 'S') + "\"}",
         "a serial number of at most 63 bytes"},
        {"a read line of 64 MiB",
         R"({"op":"FT_Read","status":0,"t":0,"asked":16777216,"data":")" + Hex(32u * 1024 * 1024) + "\"}",
         "longer than 1 MiB"},
        {"a line that is no call, of 2 MiB", R"({"note":")" + std::string(2u * 1024 * 1024, 'n') + "\"}",
         "longer than 1 MiB"},
        {"a line of 2 MiB with no end", std::string(2u * 1024 * 1024, ' '), "longer than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTrace({count + "1}", list + "1}", c.line, R"({"op":"FT_Close","status":0,"t":0})"});
        std::vector<RecordedCall> calls;
        std::string error;
        EXPECT_FALSE(ReadRecordedTrace(path_, &calls, &error));
        EXPECT_NE(error.find("line 3: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_TRUE(calls.empty());
        // Chosen as a device, the trace is refused the same way before anything runs.
        std::string selected;
        EXPECT_NE(UsbSelectDevice("replay:" + path_, &selected), 0);
        EXPECT_NE(selected.find("line 3: "), std::string::npos) << selected;
    }
}

// However many lines a trace has, the calls kept stay below what the largest upgrade makes, a few
// times over.
TEST_F(ReplayBounds, ATraceOfMoreCallsThanAnyUpgradeMakesIsRefusedAtTheFirstOneTooMany) {
    const std::string poll = R"({"op":"FT_GetStatus","status":0,"t":0,"rx":0})";
    {
        std::ofstream out(path_, std::ios::binary);
        for (size_t i = 0; i < kMaxTracedCalls; ++i) out << poll << '\n';
        out << "{\"note\":\"not a call\"}\n" << poll << '\n';
    }
    std::vector<RecordedCall> calls;
    std::string error;
    EXPECT_FALSE(ReadRecordedTrace(path_, &calls, &error));
    EXPECT_NE(error.find("line " + std::to_string(kMaxTracedCalls + 2) + ": more than 1000000 driver calls"),
              std::string::npos)
        << error;
    EXPECT_TRUE(calls.empty());
}

// The bounds leave room for every real trace: the most each field may say is taken.
TEST_F(ReplayBounds, TheMostARealDriverAnswersIsTaken) {
    WriteTrace({R"({"op":"FT_CreateDeviceInfoList","status":0,"t":0,"count":1024})",
                R"({"op":"FT_GetStatus","status":0,"t":0,"rx":16777216,"repeat":1000000000})",
                R"({"op":"FT_EE_Read","status":0,"t":0,"pins":[2,3,0,1],"serial":")" + std::string(63, 'S') + "\"}",
                R"({"op":"FT_Read","status":0,"t":0,"asked":16777216,"data":")" + Hex(500 * 1024) + "\"}",
                R"({"op":"FT_Close","status":0,"t":0})"});
    std::vector<RecordedCall> calls;
    std::string error;
    ASSERT_TRUE(ReadRecordedTrace(path_, &calls, &error)) << error;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].count, 1024u);
    EXPECT_EQ(calls[1].repeat, 1000000000u);
    EXPECT_EQ(calls[3].data.size(), 500u * 1024);
    EXPECT_EQ(calls[4].line, 5u);
}

}  // namespace
