// Collecting the device's replies: a lone ACK ends a reply at once, anything else after 0.3 s of
// quiet; the time-out restarts while bytes keep coming; abort is honoured at every poll; the log
// gets the text without control bytes.
#include <gtest/gtest.h>

#include <string>

#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "support/device_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// What the link tells whoever reads: the text, and whether an abort was asked for (taken once).
struct ListeningTest final : ReplyListener {
    std::string text;
    bool abortRaised = false;
    int abortTaken = 0;
    void ReplyText(const char* piece) override { text += piece; }
    bool AbortRequested() override { return abortRaised; }
    bool TakeAbortRequest() override {
        if (!abortRaised) return false;
        abortRaised = false;
        ++abortTaken;
        return true;
    }
};

class ReceiveTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        SimScenario s;
        s.silent = true;  // only the replies a test injects
        UseDevice(s);
        ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::Opened);
    }
    struct Outcome {
        ReplyRead result;
        uint8_t reply;
        double seconds;
    };
    Outcome Read(float timeout = 2.0f) {
        uint8_t reply = 0xEE;
        const double start = Timer();
        const ReplyRead result = ReadReplyByte(&reply, timeout, listener);
        return {result, reply, Timer() - start};
    }
    std::string Log() const { return listener.text; }
    ListeningTest listener;
};

TEST_F(ReceiveTest, ALoneAckReturnsAtOnceAndShowsNothing) {
    Sim().InjectReply({0x06}, 0);
    const auto r = Read();
    EXPECT_EQ(r.result, ReplyRead::OneByte);
    EXPECT_EQ(r.reply, 0x06);
    EXPECT_LT(r.seconds, 0.25) << "no 0.3 s quiet wait after a lone ACK";
    EXPECT_EQ(Log(), "");
}

TEST_F(ReceiveTest, ALoneRequestReturnsAfterQuiet) {
    Sim().InjectReply(Bytes("C"), 0);
    const auto r = Read();
    EXPECT_EQ(r.result, ReplyRead::OneByte);
    EXPECT_EQ(r.reply, 'C');
    EXPECT_GE(r.seconds, 0.3);
    EXPECT_EQ(Log(), "C");
}

TEST_F(ReceiveTest, ALineOfTextReturnsOneWithItsFirstByte) {
    Sim().InjectReply(Bytes("Boot v1.2\r\n"), 0);
    const auto r = Read();
    EXPECT_EQ(r.result, ReplyRead::SeveralBytes);
    EXPECT_EQ(r.reply, 'B');
    EXPECT_EQ(Log(), "Boot v1.2\r\n");
}

TEST_F(ReceiveTest, BytesWithGapsUnderTheQuietTimeAreCollectedWholeAndRestartTheTimeout) {
    Sim().InjectReply(Bytes("ab"), 0.1);
    Sim().InjectReply(Bytes("cd"), 0.2);
    Sim().InjectReply(Bytes("ef"), 0.2);
    Sim().InjectReply(Bytes("gh"), 0.2);
    // A time-out shorter than the whole reply: each batch of waiting bytes restarts it.
    const auto r = Read(0.5f);
    EXPECT_EQ(r.result, ReplyRead::SeveralBytes);
    EXPECT_EQ(Log(), "abcdefgh");
}

TEST_F(ReceiveTest, AnAckThatEndsSeveralBytesDoesNotCutTheReplyShort) {
    Sim().InjectReply({'x', 0x06}, 0);
    Sim().InjectReply(Bytes("yz"), 0.15);
    const auto r = Read();
    EXPECT_EQ(r.result, ReplyRead::SeveralBytes);
    EXPECT_EQ(r.reply, 'x');
    EXPECT_EQ(Log(), "xyz");
}

TEST_F(ReceiveTest, ALineThatNeverFallsSilentEndsTheWaitAtItsTimeout) {
    // Noise for far longer than the time-out, never 0.3 s quiet.
    constexpr int kBursts = 400;
    for (int i = 0; i < kBursts; ++i) Sim().InjectReply(Bytes("~"), i == 0 ? 0 : 0.02);
    const auto r = Read(0.5f);
    EXPECT_EQ(r.result, ReplyRead::SeveralBytes);
    EXPECT_EQ(r.reply, '~');
    EXPECT_LT(Log().size(), size_t{kBursts} / 2) << "the wait went on while the noise did";
}

TEST_F(ReceiveTest, NothingGivesATimeoutAndLogsNothing) {
    const auto r = Read(0.4f);
    EXPECT_EQ(r.result, ReplyRead::TimedOut);
    EXPECT_EQ(r.reply, 0xEE);
    EXPECT_GE(r.seconds, 0.4);
    EXPECT_EQ(Log(), "");
}

TEST_F(ReceiveTest, AnAbortRequestIsTakenAtOnceAndEndsTheWait) {
    listener.abortRaised = true;
    Sim().InjectReply(Bytes("late"), 0.5);
    const auto r = Read(5.0f);
    EXPECT_EQ(r.result, ReplyRead::Aborted);
    EXPECT_EQ(listener.abortTaken, 1);
    EXPECT_EQ(r.reply, 0xEE);
    EXPECT_EQ(Log(), "");
}

// A device that answered before the operator's abort was looked at (the EOT's ACK, "Upgrade OK"
// behind it) must not be taken for one that never answered: what is in the queue is read, the
// wait ends at once with it, and the request stays for the procedure's next step.
TEST_F(ReceiveTest, AReplyAlreadyInTheQueueIsReadBeforeAnAbortIsHonoured) {
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        ReplyRead result;
        std::string logged;
    };
    const Case cases[] = {
        {"a lone ACK", {0x06}, ReplyRead::OneByte, ""},
        {"ACK and the closing text",
         {0x06, 'U', 'p', 'g', 'r', 'a', 'd', 'e', ' ', 'O', 'K'},
         ReplyRead::SeveralBytes,
         "Upgrade OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener = ListeningTest{};
        Sim().InjectReply(c.reply, 0);
        listener.abortRaised = true;
        const auto r = Read(5.0f);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.reply, 0x06);
        EXPECT_EQ(Log(), c.logged);
        EXPECT_LT(r.seconds, 0.25) << "the abort ends the wait for more at once";
        EXPECT_EQ(listener.abortTaken, 0);
        EXPECT_TRUE(listener.abortRaised) << "left for the next step";
    }
}

// "OK\0 but FLASH VERIFY FAILED": what follows the NUL is what the operator must read.
TEST_F(ReceiveTest, ControlBytesAreDroppedFromTheLogAndAZeroByteIsDroppedAlone) {
    Sim().InjectReply({0x01, 'a', 0x04, 'b', 0x06, 'c', 0x15, 'd', 0x18, 'e', 0x00, 'f', 0x00, 0x00, 'g'}, 0);
    const auto r = Read();
    EXPECT_EQ(r.result, ReplyRead::SeveralBytes);
    EXPECT_EQ(r.reply, 0x01) << "the first byte is the reply, whatever it is";
    EXPECT_EQ(Log(), "abcdefg");
}

TEST_F(ReceiveTest, AReplyOfZeroBytesIsReadButShowsNothing) {
    Sim().InjectReply({0x00, 0x00}, 0);
    const auto r = Read();
    EXPECT_EQ(r.result, ReplyRead::SeveralBytes);
    EXPECT_EQ(r.reply, 0x00);
    EXPECT_EQ(Log(), "");
}

TEST_F(ReceiveTest, ATextLongerThanTheLogBufferIsAppendedWhole) {
    std::string text;
    for (int i = 0; i < 2600; ++i) text += static_cast<char>('a' + i % 26);
    Sim().InjectReply(Bytes(text), 0);
    EXPECT_EQ(Read().result, ReplyRead::SeveralBytes);
    EXPECT_EQ(Log(), text);
}

TEST_F(ReceiveTest, AFailingStatusQueryOrReadIsADriverFailure) {
    for (SimOp op : {SimOp::kGetStatus, SimOp::kRead}) {
        SCOPED_TRACE(SimOpName(op));
        CloseDevice();
        SimScenario s;
        s.silent = true;
        s.fail.push_back({op, 1});
        UseDevice(s);
        ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::Opened);
        Sim().InjectReply(Bytes("x"), 0);
        EXPECT_EQ(Read().result, ReplyRead::DriverFailed);
        EXPECT_EQ(deviceLink.lastStatus, FT_IO_ERROR);
    }
}

}  // namespace
