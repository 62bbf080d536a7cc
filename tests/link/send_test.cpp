// Writing to the device: pieces of at most 1024 bytes after a status query each, the break ahead
// of a bus frame, and the sticky driver status that stops everything after a failure.
#include <gtest/gtest.h>

#include "link/device_link.h"
#include "support/device_fixture.h"

namespace {

// Never asks for an abort, so a read given this listener ends only by the state of the link or the
// reply.
struct NoListener final : ReplyListener {
    void ReplyText(const char*) override {}
    bool TakeAbortRequest() override { return false; }
    bool AbortRequested() override { return false; }
};

class SendTest : public LinkFixture {
protected:
    // Bus mode suits both plain sends and sends with a break. A test that loops over cases calls
    // this once per row, with CloseDevice at the end of the row.
    void Open(const SimScenario& scenario = SimScenario{}) {
        UseDevice(scenario);
        ASSERT_EQ(OpenDevice(kDeviceModeBus), OpenResult::Opened);
    }
    // Sizes of the writes, in order, and whether each came right after a status query.
    std::vector<size_t> WriteSizes() {
        std::vector<size_t> sizes;
        for (const auto& chunk : Sim().Line()) sizes.push_back(chunk.bytes.size());
        return sizes;
    }
};

TEST_F(SendTest, ALongBufferGoesOutInPiecesOfAtMost1024BytesEachAfterAStatusQuery) {
    Open();
    const auto data = PatternBytes(2500);
    // Only the difference counts, so queries made before the send don't matter.
    const uint64_t queriesBefore = Sim().CallCount(SimOp::kGetStatus);
    ASSERT_EQ(SendBytes(data.data(), 2500), SendResult::Sent);
    // 2500 bytes make two full pieces and a rest: 1024 + 1024 + 452.
    EXPECT_EQ(WriteSizes(), (std::vector<size_t>{1024, 1024, 452}));
    EXPECT_EQ(Sim().CallCount(SimOp::kGetStatus) - queriesBefore, 3u);
    EXPECT_EQ(Sim().LineBytes(), data);
}

TEST_F(SendTest, APartialWriteContinuesAtTheFirstByteNotAccepted) {
    SimScenario s;
    // The driver takes at most 100 bytes per write, so 1500 bytes need 15 writes. Each repeat asks
    // for the status again, which gives 15 queries too.
    s.writeLimit = 100;
    Open(s);
    const auto data = PatternBytes(1500);
    ASSERT_EQ(SendBytes(data.data(), 1500), SendResult::Sent);
    EXPECT_EQ(Sim().LineBytes(), data);
    EXPECT_EQ(Sim().CallCount(SimOp::kWrite), 15u);
    EXPECT_EQ(Sim().CallCount(SimOp::kGetStatus), 15u);
}

TEST_F(SendTest, ABreakIsAZeroByteAt60000BaudThenTheBufferAt250000) {
    Open();
    const uint8_t frame[] = {0x33, 0x54, 0x45};
    ASSERT_EQ(SendWithBreak(frame, 3), SendResult::Sent);
    ASSERT_EQ(SendWithBreak(frame, 0), SendResult::Sent) << "a count of 0 still sends the break";
    const auto line = Sim().Line();
    // Three writes from two sends: zero byte and frame, then a zero byte alone, since an empty
    // frame causes no write of its own.
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0].baud, 60000u);
    EXPECT_EQ(line[0].bytes, std::vector<uint8_t>{0});
    EXPECT_EQ(line[1].baud, 250000u);
    EXPECT_EQ(line[1].bytes, std::vector<uint8_t>(frame, frame + 3));
    EXPECT_EQ(line[2].baud, 60000u);
    // The last send had no frame, yet the rate went back from 60000, so restoring it does not
    // depend on there being data.
    EXPECT_EQ(Sim().Chip().baud, 250000u) << "the rate stays at 250000 afterwards";
    EXPECT_EQ(Sim().Breaks(), 2u);
}

TEST_F(SendTest, ACountOfZeroMakesNoDriverCall) {
    Open();
    const auto before = Sim().CallCounts();
    // With a count of 0 the pointer is not read, so null is allowed.
    EXPECT_EQ(SendBytes(nullptr, 0), SendResult::Sent);
    EXPECT_EQ(Sim().CallCounts(), before);
}

TEST_F(SendTest, AfterAFailureEverySendAndReceiveReturnsOneWithoutTouchingTheDevice) {
    struct Case {
        const char* name;
        SimOp op;
        uint32_t nth;
        bool withBreak;
    };
    // A send with a break runs in this order: rate to 60000, zero byte, rate to 250000, frame. So
    // the second rate change is the return to 250000, and the first write is the zero byte.
    const Case cases[] = {
        {"status query", SimOp::kGetStatus, 1, false},         {"write", SimOp::kWrite, 1, false},
        {"rate change", SimOp::kSetBaudRate, 1, true},         {"zero byte", SimOp::kWrite, 1, true},
        {"rate back to 250000", SimOp::kSetBaudRate, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario s;
        s.fail.push_back({c.op, c.nth});
        Open(s);
        const uint8_t byte = 0x41;
        EXPECT_EQ(c.withBreak ? SendWithBreak(&byte, 1) : SendBytes(&byte, 1), SendResult::Failed);
        EXPECT_NE(deviceLink.lastStatus, FT_OK);
        // Taken after the failure, so the equality below shows that the two sends and the read
        // made no driver call at all.
        const auto before = Sim().CallCounts();
        uint8_t reply = 0x55;
        EXPECT_EQ(SendBytes(&byte, 1), SendResult::NotTried);
        EXPECT_EQ(SendWithBreak(&byte, 1), SendResult::NotTried);
        NoListener nobody;
        EXPECT_EQ(ReadReplyByte(&reply, 1.0f, nobody), ReplyRead::LinkDown);
        EXPECT_EQ(reply, 0x55) << "reply untouched";
        EXPECT_EQ(Sim().CallCounts(), before);
        CloseDevice();
    }
}

// The cable pulled as the bytes go out: the driver took them and says the write failed. Taken for
// a good send, the next reply read would find the link down and the caller would judge by an old
// reply (the last block's ACK for the EOT's).
TEST_F(SendTest, AWriteWhoseStatusFailsFailsTheSendEvenWhenItAcceptedItsBytes) {
    struct Case {
        const char* name;
        bool withBreak;
        uint32_t count;
        int pulledAt;  // the write that fails
    };
    // The third write of 2500 bytes is the final 452-byte piece. Behind a break the zero byte is
    // write 1, so the frame is write 2.
    const Case cases[] = {
        {"one byte", false, 1, 1},
        {"the last piece of a long buffer", false, 2500, 3},
        {"a piece before the last", false, 2500, 1},
        {"the frame behind a break", true, 20, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Hooks().pulledAtWrite = c.pulledAt;
        const auto data = PatternBytes(c.count);
        EXPECT_EQ(c.withBreak ? SendWithBreak(data.data(), c.count) : SendBytes(data.data(), c.count),
                  SendResult::Failed);
        EXPECT_EQ(deviceLink.lastStatus, FT_IO_ERROR);
        EXPECT_EQ(Sim().CallCount(SimOp::kWrite), static_cast<uint64_t>(c.pulledAt)) << "nothing written after it";
        // Preset to an ACK, as left from an earlier block. The byte alone would look like success;
        // only the LinkDown result tells the caller not to use it.
        uint8_t reply = 0x06;
        NoListener nobody;
        EXPECT_EQ(ReadReplyByte(&reply, 1.0f, nobody), ReplyRead::LinkDown);
        CloseDevice();
    }
}

// A write that accepts nothing makes no progress, so the send must give up here instead of
// carrying on as it does after a partial write.
TEST_F(SendTest, AWriteThatAcceptsNothingFailsWithTheWritesStatusWhichMayBeZero) {
    SimScenario s;
    s.fail.push_back({SimOp::kWrite, 1});
    Open(s);
    const uint8_t byte = 1;
    EXPECT_EQ(SendBytes(&byte, 1), SendResult::Failed);
    EXPECT_EQ(deviceLink.lastStatus, FT_IO_ERROR);
}

}  // namespace
