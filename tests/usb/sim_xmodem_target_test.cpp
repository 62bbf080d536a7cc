// The simulated target as an XMODEM receiver behind the chip: when it asks for the transfer, how
// it answers, and when it keeps quiet. The clock runs fast; times are checked only from below.
#include "platform/engine/clock.h"
#include "platform/usb/sim/xmodem_receiver.h"
#include "sim_fixture.h"
#include "sim_hex.h"

namespace {

// Drives the simulated target through FT_ calls, as a host would, on a clock that runs 50 times
// faster. StartDirect opens the chip and sets the XMODEM rate, after which the target asks with
// "C"; the tests write packets from Block and gather the answers with Collect.
// SimCurrentDevice()->Xmodem() then shows the target's side of the transfer. The host may notice a
// byte late but not early, so the time checks are lower bounds.
std::vector<uint8_t> Block(uint8_t number, uint8_t fill) {
    std::vector<uint8_t> b(3 + kXmodemDataSize, fill);
    b[0] = kXmodemSoh;
    b[1] = number;
    b[2] = static_cast<uint8_t>(255 - number);
    const uint16_t crc = XmodemCrc16(b.data() + 3, kXmodemDataSize);
    b.push_back(static_cast<uint8_t>(crc >> 8));
    b.push_back(static_cast<uint8_t>(crc));
    return b;
}

class SimXmodemTarget : public SimFixture {
protected:
    void SetUp() override { ClockSetScale(50); }
    // The scale goes back to 1 last, so that later tests in the same process do not inherit the
    // fast clock.
    void TearDown() override {
        SimFixture::TearDown();
        ClockSetScale(1);
    }

    // Opens the chip as the direct upgrade does and returns the clock time just before the rate
    // became 115200.
    double StartDirect(const SimScenario& sc) {
        Open(sc);
        EXPECT_EQ(FT_SetBitMode(handle, 255, FT_BITMODE_RESET), FT_OK);
        // Taken before the rate is set, because the request delay runs from that moment. An
        // earlier start can only make the lower bounds easier to meet, not wrongly fail.
        const double t0 = ClockNow();
        EXPECT_EQ(FT_SetBaudRate(handle, kSimXmodemBaud), FT_OK);
        return t0;
    }

    // Polls until n bytes have come or `patience` clock seconds have passed; notes when each
    // byte was first seen.
    std::vector<uint8_t> Collect(std::size_t n, double patience, std::vector<double>* seen = nullptr) {
        std::vector<uint8_t> got;
        const double until = ClockNow() + patience;
        // Each pass takes everything that is waiting, so the result can be longer than n, and it
        // is shorter when patience runs out. Callers compare the whole vector, which catches both.
        while (got.size() < n && ClockNow() < until) {
            for (uint8_t b : ReadAll()) {
                got.push_back(b);
                if (seen != nullptr) seen->push_back(ClockNow());
            }
        }
        return got;
    }
};

TEST_F(SimXmodemTarget, AsksForTheTransferAfterTheDelayAndAgainEveryThreeSeconds) {
    SimScenario sc;
    sc.requestDelay = 0.5;
    const double t0 = StartDirect(sc);
    std::vector<double> seen;
    ASSERT_EQ(Collect(3, 60, &seen), Text("CCC"));
    // The requests are due no earlier than 0.5, 3.5 and 6.5 clock seconds after t0.
    for (int k = 0; k < 3; ++k) EXPECT_GE(seen[k], t0 + 0.5 + 3.0 * k) << "request " << k;
    EXPECT_GE(SimCurrentDevice()->Xmodem().requestsSent, 3u);
}

TEST_F(SimXmodemTarget, ReceivesAWholeTransfer) {
    SimScenario sc;
    sc.requestDelay = 0.1;
    sc.nakBlock = 2;
    sc.nakCount = 1;
    StartDirect(sc);
    ASSERT_EQ(Collect(1, 60), Text("C"));
    SimDevice& sim = *SimCurrentDevice();
    const uint32_t requests = sim.Xmodem().requestsSent;

    const std::vector<uint8_t> ack = {kXmodemAck};
    const std::vector<uint8_t> nak = {kXmodemNak};
    ASSERT_EQ(Write(Block(1, 0xA1)), FT_OK);
    EXPECT_EQ(Collect(1, 60), ack);
    ASSERT_EQ(Write(Block(2, 0xA2)), FT_OK);
    EXPECT_EQ(Collect(1, 60), nak);
    ASSERT_EQ(Write(Block(2, 0xA2)), FT_OK);
    EXPECT_EQ(Collect(1, 60), ack);
    ASSERT_EQ(Write({kXmodemEot}), FT_OK);
    // One ACK and the 12 characters of the banner make 13 bytes.
    EXPECT_EQ(Collect(13, 60), Cat(ack, Text("Upgrade OK\r\n")));

    // Once blocks came, no further requests: nothing more arrives.
    ClockSleep(7);
    // Seven clock seconds span two of the three-second request intervals, so a target that was
    // still asking would have left bytes here.
    EXPECT_EQ(Waiting(), 0u);
    const SimXmodemState x = sim.Xmodem();
    EXPECT_EQ(x.requestsSent, requests);
    EXPECT_EQ(x.blocksAccepted, 2u);
    EXPECT_EQ(x.naks, 1u);
    EXPECT_TRUE(x.eotSeen);
    EXPECT_EQ(x.sendings, (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(x.file.size(), 256u);
    EXPECT_EQ(x.file[0], 0xA1);
    EXPECT_EQ(x.file[255], 0xA2);
    // The transfer must go to the XMODEM receiver alone and not be parsed as bus frames too.
    EXPECT_TRUE(sim.BusFrames().empty());
}

TEST_F(SimXmodemTarget, SilentTargetNeverAnswers) {
    SimScenario sc;
    sc.requestDelay = 0;
    sc.silent = true;
    StartDirect(sc);
    // With no delay, a target that was not silent would have asked at 0 and again at 3 seconds.
    ClockSleep(4);
    EXPECT_EQ(Waiting(), 0u);
    ASSERT_EQ(Write(Block(1, 1)), FT_OK);
    ASSERT_EQ(Write({kXmodemEot}), FT_OK);
    ClockSleep(1);
    EXPECT_EQ(Waiting(), 0u);
    // It still listened.
    EXPECT_EQ(SimCurrentDevice()->Xmodem().blocksAccepted, 1u);
}

TEST_F(SimXmodemTarget, OnlyListensForXmodemAt115200WithBitModeOff) {
    SimScenario sc;
    sc.requestDelay = 0;
    Open(sc);
    // The rate alone is right here, but bit mode is on, so no session may start.
    ASSERT_EQ(FT_SetBitMode(handle, 255, FT_BITMODE_CBUS_BITBANG), FT_OK);
    ASSERT_EQ(FT_SetBaudRate(handle, kSimXmodemBaud), FT_OK);
    ClockSleep(1);
    EXPECT_EQ(Waiting(), 0u);
    ASSERT_EQ(Write(Block(1, 1)), FT_OK);
    EXPECT_EQ(Waiting(), 0u);
    const SimDevice& sim = *SimCurrentDevice();
    EXPECT_EQ(sim.Xmodem().sessions, 0u);
    EXPECT_FALSE(sim.Malformed().empty());  // the bus listener heard it as noise

    // Bit mode off at that rate: now it asks.
    ASSERT_EQ(FT_SetBitMode(handle, 255, FT_BITMODE_RESET), FT_OK);
    EXPECT_EQ(Collect(1, 60), Text("C"));
    EXPECT_EQ(sim.Xmodem().sessions, 1u);
}

TEST_F(SimXmodemTarget, EachOpeningStartsAFreshTransfer) {
    SimScenario sc;
    sc.requestDelay = 0;
    StartDirect(sc);
    ASSERT_EQ(Collect(1, 60), Text("C"));
    ASSERT_EQ(Write(Block(1, 1)), FT_OK);
    ASSERT_EQ(FT_Close(handle), FT_OK);
    SimDevice& sim = *SimCurrentDevice();
    EXPECT_EQ(sim.Xmodem().file.size(), 128u);  // kept after closing
    EXPECT_FALSE(sim.Xmodem().active);

    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    // The ACK to block 1 was never read. Purging before the rate is set keeps it from being taken
    // for the new session's first byte, without losing the request that follows the rate change.
    ASSERT_EQ(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    ASSERT_EQ(FT_SetBaudRate(handle, kSimXmodemBaud), FT_OK);
    EXPECT_EQ(Collect(1, 60), Text("C"));
    EXPECT_EQ(sim.Xmodem().sessions, 2u);
    // The file outlives the close but is emptied when the next session starts.
    EXPECT_TRUE(sim.Xmodem().file.empty());
}

TEST_F(SimXmodemTarget, WithLineTimingAnAnswerComesAfterTheBlockHasCrossedTheLine) {
    SimScenario sc;
    sc.requestDelay = 0;
    sc.lineTiming = true;
    StartDirect(sc);
    ASSERT_EQ(Collect(1, 60), Text("C"));
    const double before = ClockNow();
    ASSERT_EQ(Write(Block(1, 1)), FT_OK);
    std::vector<double> seen;
    ASSERT_EQ(Collect(1, 60, &seen), std::vector<uint8_t>{kXmodemAck});
    // The 133 bytes of the block and the one-byte ACK take 134 * 11 bit times at 115200 baud,
    // about 12.8 ms.
    EXPECT_GE(seen[0] - before, 134 * 11.0 / kSimXmodemBaud);
}

}  // namespace
