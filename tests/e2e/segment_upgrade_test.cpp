// The segment upgrade end to end: the frames the simulated target decoded from the line, what
// each bus address received, the result and the log.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "e2e/segmented_image.h"
#include "link/device_link.h"
#include "platform/usb/usb_driver.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/wire_templates.h"

namespace {

const std::vector<uint8_t> PATTERN(UpgradeUnlockPattern.begin(), UpgradeUnlockPattern.end());

class SegmentUpgradeTest : public DeviceFixture {
protected:
    SegmentUpgradeTest() : DeviceFixture(20.0) {}

    std::vector<uint8_t> Image(size_t length, const std::vector<TestSegment>& segments, uint32_t seed = 5) {
        auto image = PatternBytes(std::max<size_t>(length, 512), seed);
        WriteSegmentTable(image, segments);
        image.resize(length);
        return image;
    }
    void Run(const std::vector<uint8_t>& image, uint8_t command = CMD_REPROG) {
        LoadImage(image, kImageKindSegmented);
        RunUpgrade(command);
    }
    void UseType(uint32_t type) {
        SimScenario s;
        s.type = type;
        UseDevice(s);
    }
    // Command frames seen on the line, in order, as (command, address1, address2, payload).
    std::vector<DecodedBusFrame> Commands() {
        std::vector<DecodedBusFrame> out;
        for (const auto& f : Sim().BusFrames())
            if (f.ok && !f.frame.isData) out.push_back(f.frame);
        return out;
    }
    size_t DataFrames() {
        size_t n = 0;
        for (const auto& f : Sim().BusFrames()) n += f.ok && f.frame.isData;
        return n;
    }
    // The bytes an address received from `from`, as many as `length`.
    std::vector<uint8_t> Received(uint8_t a1, uint8_t a2, uint32_t from, uint32_t length) {
        const auto memory = Sim().Memory(a1, a2).bytes;
        if (memory.size() < from + length) return {};
        return {memory.begin() + from, memory.begin() + from + length};
    }
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, uint32_t from, uint32_t length) {
        return {v.begin() + from, v.begin() + from + length};
    }
    void ExpectClosedAndButtonsBack() {
        EXPECT_EQ(IsDeviceOpen(), 0);
        EXPECT_EQ(Sim().Chip().pins, (std::array<uint8_t, 4>{2, 3, 0, 1}));
        EXPECT_EQ(upgradeState.command.load(), 0);
        EXPECT_EQ(Control(ABORT).dimmed, 1);
        EXPECT_EQ(Control(REPROG).dimmed, 0);
        EXPECT_EQ(Control(STATO).visible, 0);
        EXPECT_EQ(Control(P).visible, 0);
    }
};

TEST_F(SegmentUpgradeTest, QualifyingSegmentsGoOutBehindTheirCommandFramesAndOthersAreSkippedByName) {
    const auto image = Image(3000, {
                                       {0, 1000, 0, 13, 1},
                                       {0, 0, 0, 13, 9},       // empty
                                       {1000, 500, 0, 12, 9},  // not bus unit 13
                                       {0, 0, 0, 0, 0},        // an unused slot: not worth a line
                                       {2000, 1000, 0, 13, 4},
                                   });
    Run(image);
    EXPECT_EQ(upgradeState.result.load(), 0);

    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].command, 2);
    EXPECT_EQ(commands[0].address1, 13);
    EXPECT_EQ(commands[0].address2, 1);
    EXPECT_EQ(commands[0].payload, PATTERN);
    EXPECT_EQ(commands[1].address2, 4);
    EXPECT_EQ(Received(13, 1, 0, 1000), Slice(image, 0, 1000));
    EXPECT_EQ(Received(13, 4, 2000, 1000), Slice(image, 2000, 1000));
    EXPECT_TRUE(Sim().Memory(13, 9).bytes.empty());
    EXPECT_EQ(DataFrames(), 11u + 11u);
    for (const auto& f : Sim().BusFrames()) {
        EXPECT_TRUE(f.ok) << f.reason;
        EXPECT_TRUE(f.leadIn.AfterBreak()) << "every frame behind a break";
    }
    EXPECT_TRUE(Sim().Malformed().empty());
    EXPECT_EQ(Log(), MessageRow(0) + "Segment 1 skipped: its length is 0.\n" +
                         "Segment 2 skipped: it is addressed to bus unit 12, not 13.\n" + MessageRow(12) +
                         MessageRow(12) + MessageRow(6));
    ExpectClosedAndButtonsBack();
}

// A damaged entry means a damaged image: the table is looked at as a whole before the first frame,
// so the device never gets the good segments of a bad image (and keeps its firmware).
TEST_F(SegmentUpgradeTest, ADamagedEntryRefusesTheWholeImageWithNothingSent) {
    struct Case {
        const char* name;
        std::vector<TestSegment> segments;
        std::string logged;
    };
    const Case cases[] = {
        {"the second entry's sum does not match",
         {{0, 1000, 0, 13, 1}, {1000, 1000, 0, 13, 2, true}},
         "Segment 1 is damaged: its bytes do not match its sum (stored 0x"},
        {"the first entry reaches past the buffer",
         {{0xFFFFFF00u, 0x200, 0, 13, 1}, {0, 2000, 0, 13, 2}},
         "Segment 0 is damaged: it reaches past the end of the image."},
        // The zeros beyond the file's end would match the sum and be sent as firmware.
        {"the last entry claims bytes past the file's end",
         {{0, 1000, 0, 13, 1}, {1000, 1001, 0, 13, 2}},
         "Segment 1 is damaged: it reaches past the end of the image."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(SimScenario{});
        Run(Image(2000, c.segments));
        EXPECT_EQ(upgradeState.result.load(), 3);
        EXPECT_TRUE(Sim().LineBytes().empty()) << "not one byte on the line";
        EXPECT_EQ(Log().rfind(MessageRow(0) + c.logged, 0), 0u) << Log();
        EXPECT_EQ(Log().substr(Log().size() - 20), "Transmission FAILED!");
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(SegmentUpgradeTest, TheApplicationCodeCommandReplacesEachSegmentsReprogrammingCommand) {
    const auto image = Image(2000, {{0, 1000, 0, 13, 1}, {1000, 1000, 0, 13, 2}});
    Run(image, CMD_APPLCODE);
    EXPECT_EQ(upgradeState.result.load(), 0);
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    for (uint8_t i = 0; i < 2; ++i) {
        EXPECT_EQ(commands[i].command, 10);
        EXPECT_EQ(commands[i].address1, 13);
        EXPECT_EQ(commands[i].address2, 255);
        auto payload = PATTERN;
        payload.insert(payload.end(), {13, static_cast<uint8_t>(i + 1), 0, 0});
        EXPECT_EQ(commands[i].payload, payload);
    }
    EXPECT_EQ(Received(13, 2, 1000, 1000), Slice(image, 1000, 1000));
}

TEST_F(SegmentUpgradeTest, AnImageMarkedWholeIsRefusedWithNothingSent) {
    Run(Image(2000, {{0, 2000, 0x01, 13, 1}}));
    EXPECT_EQ(upgradeState.result.load(), 3);
    EXPECT_TRUE(Sim().LineBytes().empty());
    EXPECT_EQ(Log(), MessageRow(0) + "Transmission FAILED!");
    ExpectClosedAndButtonsBack();
}

// Success means the segments sent covered the image to its end, whatever order the table lists
// them in; where they stop short, the log says where.
TEST_F(SegmentUpgradeTest, HowFarTheSegmentsReachDecidesSuccess) {
    struct Case {
        const char* name;
        std::vector<TestSegment> segments;
        int result;
        uint32_t failedWrite = 0;        // the write that fails, counted from 1 (two per frame)
        std::string shortOfTheEnd = "";  // the line that says where the segments stop
    };
    const std::string rest = ": the rest of the image was not sent.\n";
    // clang-format off
    const Case cases[] = {
        {"no entry qualifies", {{0, 0}, {0, 2000, 0, 12, 1}, {0, 2000, 0, 13, 1, true}}, 3},
        {"a later segment ends before the image does", {{0, 2000, 0, 13, 1}, {0, 200, 0, 13, 2}}, 0},
        {"the last segment reaches the end", {{0, 200, 0, 13, 2}, {1000, 1000, 0, 13, 1}}, 0},
        {"the later offset listed first", {{1000, 1000, 0, 13, 1}, {0, 1000, 0, 13, 1}}, 0},
        {"the end is another unit's", {{0, 1000, 0, 13, 1}, {1000, 1000, 0, 12, 1}}, 3, 0,
         "The segments for this device end at byte 1000, the image at byte 2000" + rest},
        {"a gap before the end", {{1000, 500, 0, 13, 1}, {0, 1000, 0, 13, 1}}, 3, 0,
         "The segments for this device end at byte 1500, the image at byte 2000" + rest},
        // The first segment (1 command and 21 data frames: writes 1 to 44) reaches the end; the
        // second one's command frame (write 46) is lost.
        {"a frame was lost after the end was reached", {{0, 2000, 0, 13, 1}, {0, 200, 0, 13, 2}}, 3, 46},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario scenario;
        if (c.failedWrite != 0) scenario.fail.push_back({SimOp::kWrite, c.failedWrite});
        UseDevice(scenario);
        Run(Image(2000, c.segments));
        EXPECT_EQ(upgradeState.result.load(), c.result);
        const std::string end = c.shortOfTheEnd + (c.result ? "Transmission FAILED!" : MessageRow(6));
        EXPECT_EQ(Log().substr(Log().size() - end.size()), end);
        if (c.shortOfTheEnd.empty()) {
            EXPECT_EQ(Log().find("The segments for this device end"), std::string::npos) << Log();
        }
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(SegmentUpgradeTest, PinsThatCouldNotBePutBackAreReportedAfterTheVerdict) {
    struct Case {
        const char* name;
        SimOp op;
        uint32_t nth;      // the close's EEPROM read is the second, its programming the second too
        bool leftChanged;  // else the EEPROM holds the direct pins, only their reset failed
        int row;           // the warning that ends the log
    };
    const Case cases[] = {
        {"programming fails", SimOp::kEeProgram, 2, true, 20},
        {"reading fails", SimOp::kEeRead, 2, true, 20},
        {"the reset fails", SimOp::kResetPort, 2, false, M065},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario scenario;
        scenario.fail.push_back({c.op, c.nth});
        UseDevice(scenario);
        Run(Image(2000, {{0, 2000, 0, 13, 1}}));
        EXPECT_EQ(upgradeState.result.load(), 0) << "the transfer itself went through";
        EXPECT_EQ(deviceLink.pinsLeftChanged, c.leftChanged);
        EXPECT_EQ(deviceLink.pinsAwaitReplug, !c.leftChanged);
        EXPECT_EQ(Log().substr(Log().size() - MessageRow(c.row).size()), MessageRow(c.row));
        EXPECT_EQ(IsDeviceOpen(), 0);
    }
}

// A converter whose port cannot be cycled gets a USB reset for its bus pins: nothing confirms that
// they switched, and the bus answers no frame that would tell. Never a clean "upgraded" then, unless
// the site says its converters take new pins at a reset.
TEST_F(SegmentUpgradeTest, ABusPinChangeThatCouldNotBeConfirmedIsNoCleanUpgrade) {
    struct Case {
        const char* name;
        bool portCycle;
        bool siteSaysReset;  // PinsTakeEffect = reset
        bool confirmed;
    };
    const Case cases[] = {
        {"the port was cycled", true, false, true},
        {"a USB reset stood in", false, false, false},
        {"a USB reset stood in, at a site whose converters take pins so", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbSetPinsTakeEffectAtReset(c.siteSaysReset);
        SimScenario scenario;
        scenario.portCycle = c.portCycle;
        UseDevice(scenario);
        Run(Image(2000, {{0, 2000, 0, 13, 1}}));
        UsbSetPinsTakeEffectAtReset(false);
        EXPECT_EQ(upgradeState.result.load(), 0) << "every frame went out";
        ASSERT_TRUE(recorder_.outcome.has_value());
        const TransferOutcome& o = *recorder_.outcome;
        EXPECT_EQ(o.pinsUnconfirmed, !c.confirmed);
        EXPECT_EQ(VerdictOf(o), c.confirmed ? Verdict::Upgraded : Verdict::Failed);
        EXPECT_EQ(o.failureReason.find("the pin change was not confirmed") != std::string::npos, !c.confirmed)
            << o.failureReason;
        const std::string warning = MessageRow(M067);
        EXPECT_EQ(Log().find(warning) != std::string::npos, !c.confirmed) << Log();
        EXPECT_FALSE(o.pinsLeftChanged);
        EXPECT_EQ(Sim().Chip().pins[2], 0) << "the direct pins are back";
    }
}

// Sending the later segments after an abort would leave the device with parts of two images and
// could even reach the image's end and "succeed": an abort ends the whole upgrade.
TEST_F(SegmentUpgradeTest, AnAbortEndsTheWholeSegmentedUpgrade) {
    struct Case {
        const char* name;
        int abortAfterWrite;  // the write after which the operator presses Abort
    };
    // Writes per frame: the break's zero byte, then the frame. Write 2 is the first command frame;
    // write 6 is the second data frame of the first segment.
    const Case cases[] = {{"in the pause after the command frame", 2}, {"between data frames", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(SimScenario{});
        const int at = c.abortAfterWrite;
        Hooks().afterWrite = [at](int n, const uint8_t*, uint32_t) {
            if (n == at) upgradeState.abortRequest.store(1);
        };
        const auto image = Image(2000, {{0, 1000, 0, 13, 1}, {1000, 1000, 0, 13, 2}});
        Run(image);
        EXPECT_EQ(upgradeState.abortRequest.load(), 0) << "the request was taken";
        EXPECT_EQ(upgradeState.abortHonoured.load(), 1);
        EXPECT_EQ(upgradeState.result.load(), 3) << "never a success";
        EXPECT_LT(Sim().Memory(13, 1).bytesWritten, 1000u);
        EXPECT_TRUE(Sim().Memory(13, 2).bytes.empty()) << "no later segment is sent";
        EXPECT_EQ(Commands().size(), 1u);
        EXPECT_EQ(Log().substr(Log().size() - 20), "Transmission FAILED!");
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(SegmentUpgradeTest, TypeZeroSendsTheWholeImageAsBootFramesTaggedWithTheCommand) {
    for (uint8_t command : {CMD_REPROG, CMD_APPLCODE}) {
        SCOPED_TRACE(static_cast<int>(command));
        UseType(0);
        const auto image = Image(1000, {{0, 0, 0x04, 7, 7}});
        Run(image, command);
        EXPECT_EQ(upgradeState.result.load(), 0);
        const auto frames = Sim().BootFrames();
        ASSERT_EQ(frames.size(), 16u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].ok) << frames[i].reason;
            EXPECT_EQ(frames[i].frame.tag, command);
            EXPECT_EQ(frames[i].frame.address, 64 * i);
        }
        auto padded = image;
        padded.resize(1024, 0);
        EXPECT_EQ(Sim().BootMemory().bytes, padded);
        EXPECT_EQ(Log(), MessageRow(0) + MessageRow(12) + MessageRow(7));
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(SegmentUpgradeTest, TypeZeroWithBothFlagsSendsBusFramesAfterTheBurstAndTheReadyMadeFrame) {
    UseType(0);
    const auto image = Image(1000, {{0, 0, 0x05, 13, 3}});
    Run(image);
    EXPECT_EQ(upgradeState.result.load(), 0);
    const auto frames = Sim().BusFrames();
    ASSERT_EQ(frames.size(), 1u + 11u);
    EXPECT_EQ(frames[0].frame.command, 2);
    EXPECT_EQ(frames[0].frame.address1, 13);
    EXPECT_EQ(frames[0].frame.address2, 3);
    EXPECT_EQ(frames[0].frame.payload, PATTERN);
    EXPECT_GE(frames[0].leadIn.zeros, 100u) << "the burst";
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].ok) << frames[i].reason;
        EXPECT_GE(frames[i].leadIn.zeros, 10u) << "each data frame behind its preamble";
        EXPECT_EQ(frames[i].frame.position, 96 * (i - 1));
    }
    EXPECT_EQ(Received(13, 3, 0, 1000), image);
    EXPECT_EQ(Log(), MessageRow(0) + MessageRow(12) + MessageRow(7));
}

// A load leaves zeros beyond a file's end, so an empty image has an empty table: boot frames.
TEST_F(SegmentUpgradeTest, AnEmptyImageOnTypeZeroSendsNothingAndSucceeds) {
    UseType(0);
    Run({});
    EXPECT_EQ(upgradeState.result.load(), 0);
    EXPECT_TRUE(Sim().LineBytes().empty());
    EXPECT_EQ(Log(), MessageRow(0) + MessageRow(12) + MessageRow(7));
    ExpectClosedAndButtonsBack();
}

TEST_F(SegmentUpgradeTest, AbortIsHonouredBeforeEachFrameOnTypeZeroToo) {
    struct Case {
        const char* name;
        uint8_t flags;        // entry 0's flags choose the variant
        int abortAfterWrite;  // boot frames: a write each; bus frames: the burst, the ready-made frame, data
        size_t framesSent;    // as the target decoded them, the ready-made frame included
    };
    const Case cases[] = {
        {"boot frames, after the third", 0x00, 3, 3},
        {"bus frames, during the pause after the ready-made frame", 0x05, 2, 1},
        {"bus frames, after the second data frame", 0x05, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseType(0);
        const int at = c.abortAfterWrite;
        Hooks().afterWrite = [at](int n, const uint8_t*, uint32_t) {
            if (n == at) upgradeState.abortRequest.store(1);
        };
        Run(Image(4000, {{0, 0, c.flags, 13, 1}}));
        EXPECT_EQ(upgradeState.result.load(), 3);
        EXPECT_EQ(upgradeState.abortRequest.load(), 0) << "the request was taken";
        EXPECT_EQ(upgradeState.abortHonoured.load(), 1);
        const bool busFrames = c.flags != 0;
        EXPECT_EQ(busFrames ? Sim().BusFrames().size() : Sim().BootFrames().size(), c.framesSent);
        EXPECT_TRUE(busFrames ? Sim().BootFrames().empty() : Sim().BusFrames().empty());
        EXPECT_EQ(Log().substr(Log().size() - 20), "Transmission FAILED!");
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(SegmentUpgradeTest, AnUnavailableDeviceFailsWithThePreviousLogKept) {
    SimScenario none;
    none.count = 0;
    UseDevice(none);
    ResetTextBox(relPanelHandle, SERIAL, "earlier text\n");
    Run(Image(1000, {{0, 1000}}));
    EXPECT_EQ(upgradeState.result.load(), 3);
    EXPECT_EQ(Log(), "earlier text\nTransmission FAILED!");
}

}  // namespace
