// The waits the device relies on, measured on the simulated clock from both sides: a wait that
// shrinks flashes a device before it is ready (the simulated target erases for 6 s after a command
// frame and refuses data until then), one that grows holds the line and the operator for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/panel_ids.h"
#include "e2e/segmented_image.h"
#include "link/device_link.h"
#include "platform/engine/clock.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

namespace {

class UpgradeWaitsTest : public DeviceFixture {
protected:
    // Slow enough for short waits (a tenth of a second after each data frame) to be told apart from
    // twice as long, with a busy machine's scheduling well inside the margin below.
    explicit UpgradeWaitsTest(double clockScale = 2.0) : DeviceFixture(clockScale) {}

    // The clock never slows down within a test program: after a faster test in the same program
    // these margins would not hold. ctest runs each test in a program of its own.
    void SetUp() override {
        DeviceFixture::SetUp();
        if (ClockScale() > clockScale_)
            GTEST_SKIP() << "the clock already runs " << ClockScale() << " times real time; these waits are "
                         << "measured at " << clockScale_ << " (run the test on its own, as ctest does)";
    }

    // Clock seconds a wait may run over: a fraction of a real second, whatever the clock's speed
    // (more where the Windows build's tests run, under Wine).
#ifdef _WIN32
    static double Late() { return 0.5 * ClockScale(); }
#else
    static double Late() { return 0.15 * ClockScale(); }
#endif

    struct Span {
        const char* name;
        double seconds;
        double least;
        double most;
    };
    static void ExpectWithin(const Span& s) {
        EXPECT_GE(s.seconds, s.least) << s.name << " was cut short";
        EXPECT_LE(s.seconds, s.most) << s.name << " ran over";
    }

    // Clock times of the frames the target decoded from the bus, in order: each frame went out in
    // one write of its own (breaks and the type-0 burst of zeros are writes of their own too).
    std::vector<double> BusFrameTimes() {
        std::vector<double> times;
        for (const auto& chunk : Sim().Line())
            if (chunk.baud != kBreakBaud && !(chunk.bytes.size() == 100 && chunk.bytes[0] == 0))
                times.push_back(chunk.t);
        return times;
    }
    std::vector<uint8_t> SegmentedImage(size_t length, const std::vector<TestSegment>& segments) {
        auto image = PatternBytes(std::max<size_t>(length, 512), 11);
        WriteSegmentTable(image, segments);
        image.resize(length);
        return image;
    }
};

TEST_F(UpgradeWaitsTest, SegmentsWaitSixSecondsAfterEachCommandAndATenthAfterEachDataFrame) {
    // 11 data frames behind the first command frame, 21 behind the second.
    const auto image = SegmentedImage(3000, {{0, 1000, 0, 13, 1}, {1000, 2000, 0, 13, 2}});
    LoadImage(image, kImageKindSegmented);
    RunUpgrade(CMD_REPROG);
    ASSERT_EQ(upgradeState.result.load(), 0);

    const auto frames = Sim().BusFrames();
    const auto times = BusFrameTimes();
    ASSERT_EQ(frames.size(), 2u + 11u + 21u);
    ASSERT_EQ(times.size(), frames.size());
    for (const auto& f : frames) EXPECT_TRUE(f.ok) << f.reason;
    const size_t secondCommand = 12;
    ASSERT_FALSE(frames[0].frame.isData);
    ASSERT_FALSE(frames[secondCommand].frame.isData);
    for (size_t command : {size_t{0}, secondCommand}) {
        SCOPED_TRACE(command);
        const size_t first = command + 1, last = command + (command == 0 ? 11 : 21);
        ExpectWithin({"the pause after the command frame", times[first] - times[command], 6.0, 6.0 + Late()});
        for (size_t i = first + 1; i <= last; ++i)
            EXPECT_GE(times[i] - times[i - 1], 0.1) << "the delay after data frame " << i - 1;
        const double frameGaps = static_cast<double>(last - first) * 0.1;
        ExpectWithin({"the data phase", times[last] - times[first], frameGaps, frameGaps + Late()});
    }
    EXPECT_GE(times[secondCommand] - times[secondCommand - 1], 0.1) << "the delay after the last data frame";
    // The target took every data frame: none came during its erase.
    EXPECT_EQ(Sim().Memory(13, 1).bytesWritten, 11u * 96);
    EXPECT_EQ(Sim().Memory(13, 2).bytesWritten, 21u * 96);
}

TEST_F(UpgradeWaitsTest, TheWholeImageAsBusFramesWaitsSixSecondsOnceThenStreams) {
    UseDevice([] {
        SimScenario s;
        s.type = 0;
        return s;
    }());
    const auto image = SegmentedImage(2000, {{0, 0, 0x05, 13, 3}});
    LoadImage(image, kImageKindSegmented);
    RunUpgrade(CMD_REPROG);
    ASSERT_EQ(upgradeState.result.load(), 0);
    const auto times = BusFrameTimes();
    ASSERT_EQ(times.size(), 1u + 21u) << "the ready-made frame and the data frames";
    ExpectWithin({"the pause after the ready-made frame", times[1] - times[0], 6.0, 6.0 + Late()});
    ExpectWithin({"the data frames, back to back", times.back() - times[1], 0.0, Late()});
    for (const auto& f : Sim().BusFrames()) EXPECT_TRUE(f.ok) << f.reason;
}

// The pause is what the device needs: one slower than the pause loses the data that comes before
// it is ready, and nothing on the host's side can tell.
TEST_F(UpgradeWaitsTest, ADeviceStillErasingRefusesTheFramesThatComeTooSoon) {
    SimScenario slow;
    slow.eraseTime = 6.35;  // the data frames that come 6.0 to 6.3 s after the command are lost
    UseDevice(slow);
    const auto image = SegmentedImage(2000, {{0, 2000, 0, 13, 1}});
    LoadImage(image, kImageKindSegmented);
    RunUpgrade(CMD_REPROG);
    EXPECT_EQ(upgradeState.result.load(), 0) << "the host sent everything";
    const auto frames = Sim().BusFrames();
    ASSERT_EQ(frames.size(), 1u + 21u);
    size_t refused = 0;
    while (1 + refused < frames.size() && !frames[1 + refused].ok) {
        EXPECT_NE(frames[1 + refused].reason.find("erase"), std::string::npos) << frames[1 + refused].reason;
        ++refused;
    }
    EXPECT_GE(refused, 1u) << "the first data frame came during the erase";
    for (size_t i = 1 + refused; i < frames.size(); ++i)
        EXPECT_TRUE(frames[i].ok) << "frame " << i << ": " << frames[i].reason;
    EXPECT_EQ(Sim().Memory(13, 1).bytesWritten, (21u - refused) * 96) << "the device's copy is incomplete";
}

// The direct upgrade's waits, from the moments the procedure and the device make visible: the
// display shown just before the request wait and hidden right after the last exchange, the log's
// closing text after the drain, and the clock time of each write.
class DirectWaitsTest : public UpgradeWaitsTest {
protected:
    // Waits of many seconds, a second apart from their neighbours: a faster clock will do.
    explicit DirectWaitsTest(double clockScale = 5.0) : UpgradeWaitsTest(clockScale) {}

    struct Marks {
        double waiting = -1;  // the display shown: the request wait begins
        double hidden = -1;   // the display hidden: the last exchange is over
        double ended = -1;    // the closing text: the drain is over
        std::vector<double> blocks;
        double eot = -1;
    };

    // Runs a direct upgrade of `blocks` blocks; onWaiting runs when the request wait begins.
    Marks Run(uint32_t blocks, const std::function<void()>& onWaiting = {}) {
        Marks m;
        engine_.SetObserver([&](const HeadlessEngine::ControlChange& c) {
            if (c.control == STATO && c.change == HeadlessEngine::Change::Visible) {
                if (c.number == 1 && m.waiting < 0) {
                    m.waiting = ClockNow();
                    if (onWaiting) onWaiting();
                }
                if (c.number == 0 && m.hidden < 0) m.hidden = ClockNow();
            }
            if (c.control == SERIAL && c.change == HeadlessEngine::Change::Append &&
                c.text.find("Reprogramming") != std::string::npos)
                m.ended = ClockNow();
        });
        LoadImage(PatternBytes(blocks * 128, 21), kImageKindDirect);
        RunUpgrade(CMD_REPROG);
        engine_.SetObserver(nullptr);
        for (const auto& chunk : Sim().Line()) {
            if (chunk.bytes.size() == 133) m.blocks.push_back(chunk.t);
            if (chunk.bytes.size() == 1 && chunk.bytes[0] == 0x04) m.eot = chunk.t;
        }
        return m;
    }
    // A device that asks for the transfer as soon as the wait begins and then answers only what
    // the test injects.
    void UseMuteDevice() {
        SimScenario s;
        s.silent = true;
        UseDevice(s);
    }
    std::function<void()> AskNow() {
        return [this] { Sim().InjectReply({'C'}, 0); };
    }
};

TEST_F(DirectWaitsTest, TheRequestIsAwaitedSixtySecondsAndNoLonger) {
    {
        SCOPED_TRACE("a device that asks at 59 s is served");
        SimScenario late;
        late.requestDelay = 59.0;
        UseDevice(late);
        Run(2);
        EXPECT_EQ(upgradeState.result.load(), 0);
        EXPECT_EQ(Sim().Xmodem().blocksAccepted, 2u);
    }
    {
        SCOPED_TRACE("a device that never asks is given up at 60 s");
        UseMuteDevice();
        const Marks m = Run(2);
        EXPECT_EQ(upgradeState.result.load(), 4);
        ExpectWithin({"the request wait", m.hidden - m.waiting, 60.0, 60.0 + Late()});
    }
}

class DirectShortWaitsTest : public DirectWaitsTest {
protected:
    DirectShortWaitsTest() : DirectWaitsTest(2.0) {}
};

TEST_F(DirectShortWaitsTest, ARequestIsTakenAfterItsQuietTimeAndAnAckAtOnce) {
    double askedAt = -1;
    UseMuteDevice();
    Hooks().afterWrite = [this](int, const uint8_t*, uint32_t count) {
        if (count == 133) Sim().InjectReply({0x06}, 0);
        if (count == 1) Sim().InjectReply({0x06}, 0);
    };
    const Marks m = Run(20, [&] {
        askedAt = ClockNow();
        Sim().InjectReply({'C'}, 0);
    });
    ASSERT_EQ(upgradeState.result.load(), 0);
    ASSERT_EQ(m.blocks.size(), 20u);
    ExpectWithin({"the quiet time after the request", m.blocks[0] - askedAt, 0.3, 0.3 + Late()});
    ExpectWithin({"twenty blocks each taken at its ACK", m.blocks.back() - m.blocks[0], 0.0, Late()});
}

TEST_F(DirectWaitsTest, RepliesAreAwaitedTenSecondsAndTheDrainEndsOnASecondsQuiet) {
    struct Case {
        const char* name;
        bool ackBlocks;  // the device acknowledges each block
        char noise;      // what it sends after acknowledging EOT, a byte each 0.9 s (0: no ACK)
        int noiseBytes;
        int result;
        const char* span;  // measured from the first block's write, or the EOT's when blocks are acknowledged
        double Marks::*to;
        double seconds;
    };
    const Case cases[] = {
        {"no reply to a block", false, 0, 0, 5, "the block's reply wait", &Marks::hidden, 10.0},
        {"no reply to the end of transmission", true, 0, 0, 6, "the EOT's reply wait", &Marks::hidden, 10.0},
        // The byte at 0.9 s is a reply of its own after 0.3 s of quiet; then a second of silence.
        {"a device that falls silent", true, 'x', 1, 0, "the drain", &Marks::ended, 0.9 + 0.3 + 1.0},
        {"a device that never falls silent", true, '~', 45, 0, "the drain", &Marks::ended, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseMuteDevice();
        const bool ackBlocks = c.ackBlocks;
        const char noise = c.noise;
        const int noiseBytes = c.noiseBytes;
        Hooks().afterWrite = [this, ackBlocks, noise, noiseBytes](int, const uint8_t* bytes, uint32_t count) {
            if (count == 133 && ackBlocks) Sim().InjectReply({0x06}, 0);
            if (count == 1 && bytes[0] == 0x04 && noise != 0) {
                Sim().InjectReply({0x06}, 0);
                for (int i = 0; i < noiseBytes; ++i) Sim().InjectReply({static_cast<uint8_t>(noise)}, 0.9);
            }
        };
        const Marks m = Run(2, AskNow());
        EXPECT_EQ(upgradeState.result.load(), c.result);
        ASSERT_FALSE(m.blocks.empty());
        const double from = ackBlocks ? m.eot : m.blocks[0];
        ExpectWithin({c.span, m.*(c.to) - from, c.seconds, c.seconds + Late()});
    }
}

}  // namespace
