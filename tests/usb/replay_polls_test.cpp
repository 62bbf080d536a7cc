// The replay backend and time: a recorded wait is a run of status polls whose length was the
// device's timing, so a replayed run may poll fewer or more times than the recording did; any
// other call must be the recorded one, and the first that is not fails with every call after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/usb/usb_driver.h"

namespace {

class ReplayPolls : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "zal_replay_polls_" + std::to_string(::getpid()) + ".jsonl";
    }
    void TearDown() override {
        UsbSetBackend(nullptr);
        std::remove(path_.c_str());
    }
    void Select(const std::vector<std::string>& lines) {
        std::ofstream out(path_, std::ios::binary);
        for (const std::string& line : lines) out << line << '\n';
        out.close();
        std::string error;
        ASSERT_EQ(UsbSelectDevice("replay:" + path_, &error), 0) << error;
    }
    static uint32_t Poll(FT_STATUS* status = nullptr) {
        uint32_t rx = 99, tx = 0, event = 0;
        const FT_STATUS st = FT_GetStatus(nullptr, &rx, &tx, &event);
        if (status != nullptr) *status = st;
        return rx;
    }
    static FT_STATUS WriteByte(uint8_t byte) {
        uint32_t written = 0;
        return FT_Write(nullptr, &byte, 1, &written);
    }
    std::string path_;
};

std::string Polls(uint32_t rx, uint32_t repeat) {
    return R"({"op":"FT_GetStatus","status":0,"t":0,"rx":)" + std::to_string(rx) + R"(,"repeat":)" +
           std::to_string(repeat) + "}";
}

std::string Written(const char* hex) {
    return R"({"op":"FT_Write","status":0,"t":0,"asked":1,"written":1,"data":")" + std::string(hex) + R"("})";
}

TEST_F(ReplayPolls, AWaitMayTakeFewerOrMorePollsThanRecorded) {
    // A wait of 800 polls, written as two lines as a long run is, between two writes.
    const std::vector<std::string> trace = {Written("01"), Polls(0, 500), Polls(0, 300), Written("02")};
    for (const int polls : {1, 499, 500, 501, 800, 2000}) {
        SCOPED_TRACE(polls);
        Select(trace);
        EXPECT_EQ(WriteByte(0x01), FT_OK);
        for (int i = 0; i < polls; ++i) {
            FT_STATUS st = FT_OTHER_ERROR;
            ASSERT_EQ(Poll(&st), 0u) << "poll " << i;
            ASSERT_EQ(st, FT_OK) << "poll " << i;
        }
        EXPECT_EQ(WriteByte(0x02), FT_OK);
    }
}

TEST_F(ReplayPolls, BytesArriveAfterTheRecordedWaitAndReadAsRecorded) {
    Select({Polls(0, 3), Polls(2, 1), R"({"op":"FT_Read","status":0,"t":0,"asked":2,"data":"4344"})"});
    int polls = 0;
    uint32_t rx = 0;
    while (rx == 0 && polls < 100) {
        rx = Poll();
        ++polls;
    }
    EXPECT_EQ(rx, 2u);
    EXPECT_EQ(polls, 4) << "the recorded wait is not stretched while bytes are due";
    char buffer[2] = {0, 0};
    uint32_t got = 0;
    EXPECT_EQ(FT_Read(nullptr, buffer, 2, &got), FT_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buffer, 2), "CD");
}

TEST_F(ReplayPolls, TheFirstCallThatDepartsFailsAndEveryCallAfterIt) {
    struct Case {
        const char* name;
        std::function<FT_STATUS()> departing;  // made where the recording has the write of 02
    };
    const Case cases[] = {
        {"a poll where a write was recorded",
         [] {
             FT_STATUS st = FT_OK;
             Poll(&st);
             return st;
         }},
        {"another byte written", [] { return WriteByte(0x03); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select({Written("01"), Written("02"), R"({"op":"FT_Close","status":0,"t":0})"});
        EXPECT_EQ(WriteByte(0x01), FT_OK);
        EXPECT_NE(c.departing(), FT_OK);
        EXPECT_NE(FT_Close(nullptr), FT_OK) << "a run that departed stays departed";
        const std::string reason = UsbCurrentBackend()->LastFailure().reason;
        EXPECT_NE(reason.find("departed from the recorded trace at line 2"), std::string::npos) << reason;
    }
}

}  // namespace
