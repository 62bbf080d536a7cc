// Opening and closing the converter against the simulated chip: the order of the driver calls,
// what a failure at each step leaves behind, and when the EEPROM is rewritten.
#include <gtest/gtest.h>

#include <array>

#include "link/device_link.h"
#include "support/device_fixture.h"

namespace {

using Pins = std::array<uint8_t, 4>;
// Entry 2 is the one that decides whether the EEPROM is rewritten: 0 for direct mode, 10 for bus
// mode.
constexpr Pins kDirectPins{2, 3, 0, 1};
constexpr Pins kBusPins{10, 10, 10, 10};

class OpenCloseTest : public LinkFixture {};

// nth counts the calls of that one operation from 1, so a scenario can let the open succeed and
// fail the same operation in the close.
SimScenario FailingAt(SimOp op, uint32_t nth = 1) {
    SimScenario s;
    s.fail.push_back({op, nth});
    return s;
}

// closeReached is false for the steps that come before a handle exists; from the purge on, a
// failed open has to close what it opened.
struct FailCase {
    const char* name;
    int mode;
    SimOp op;
    uint32_t nth;
    OpenResult expected;
    bool closeReached;  // FT_Close called
};

// Each row breaks one step and then checks the same end state, so a step added to the open needs a
// row here and the same clean-up behind it.
TEST_F(OpenCloseTest, EachFailingStepOfOpenLeavesTheChipDirectAndTheHandleClosed) {
    const FailCase cases[] = {
        {"list not built", kDeviceModeBus, SimOp::kCreateDeviceInfoList, 1, OpenResult::NotFound, false},
        {"list not read", kDeviceModeBus, SimOp::kGetDeviceInfoList, 1, OpenResult::NotFound, false},
        {"open", kDeviceModeBus, SimOp::kOpen, 1, OpenResult::Failed, false},
        {"purge", kDeviceModeBus, SimOp::kPurge, 1, OpenResult::Failed, true},
        {"time-outs", kDeviceModeBus, SimOp::kSetTimeouts, 1, OpenResult::Failed, true},
        {"eeprom read", kDeviceModeBus, SimOp::kEeRead, 1, OpenResult::Failed, true},
        {"eeprom program", kDeviceModeBus, SimOp::kEeProgram, 1, OpenResult::Failed, true},
        {"port reset", kDeviceModeBus, SimOp::kResetPort, 1, OpenResult::Failed, true},
        {"bit mode", kDeviceModeBus, SimOp::kSetBitMode, 1, OpenResult::Failed, true},
        {"line", kDeviceModeBus, SimOp::kSetDataCharacteristics, 1, OpenResult::Failed, true},
        {"flow", kDeviceModeBus, SimOp::kSetFlowControl, 1, OpenResult::Failed, true},
        {"direct bit mode", kDeviceModeDirect, SimOp::kSetBitMode, 1, OpenResult::Failed, true},
        {"direct line", kDeviceModeDirect, SimOp::kSetDataCharacteristics, 1, OpenResult::Failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(FailingAt(c.op, c.nth));
        // deviceLink is global and outlives a row; without the reset, a status or handle from the
        // previous row could decide this one.
        deviceLink = DeviceLink{};
        EXPECT_EQ(OpenDevice(c.mode), c.expected);
        EXPECT_EQ(IsDeviceOpen(), 0);
        EXPECT_EQ(deviceLink.handle, nullptr);
        // Exactly one close is expected, so a clean-up that closes twice fails as surely as one
        // that forgets to.
        EXPECT_EQ(Sim().CallCount(SimOp::kClose), c.closeReached ? 1u : 0u);
        EXPECT_FALSE(Sim().Chip().open);
        // The rows that fail after the EEPROM was programmed, such as the bit mode one, had the
        // bus pins stored already. They pass only if the failed open writes the direct pins back.
        EXPECT_EQ(Sim().Chip().pins, kDirectPins);
        EXPECT_EQ(CloseDevice(), CloseResult::NotOpen) << "nothing left to close";
    }
}

TEST_F(OpenCloseTest, FailuresInsideCloseAreIgnoredAndTheHandleIsStillClosed) {
    struct CloseCase {
        const char* name;
        SimOp op;
        uint32_t nth;
        // What the EEPROM holds after the close. A failed read or program means the direct pins
        // were not written, so the bus pins stay. A failed bit mode or port reset does not keep
        // the rewrite from happening.
        Pins pinsAfter;
    };
    // In bus mode the open makes the first call of each of these; the close makes the second.
    const CloseCase cases[] = {
        {"bit mode off", SimOp::kSetBitMode, 2, kDirectPins},
        {"eeprom read", SimOp::kEeRead, 2, kBusPins},
        {"eeprom program", SimOp::kEeProgram, 2, kBusPins},
        {"port reset", SimOp::kResetPort, 2, kDirectPins},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(FailingAt(c.op, c.nth));
        deviceLink = DeviceLink{};
        ASSERT_EQ(OpenDevice(kDeviceModeBus), OpenResult::Opened);
        EXPECT_EQ(Sim().Chip().pins, kBusPins);
        // Closed is expected although a step failed: the result of the close does not reflect the
        // steps ahead of the driver's own close.
        EXPECT_EQ(CloseDevice(), CloseResult::Closed);
        EXPECT_EQ(deviceLink.handle, nullptr);
        EXPECT_FALSE(Sim().Chip().open);
        EXPECT_EQ(Sim().Chip().pins, c.pinsAfter);
    }
}

// The driver's close is the one call whose failure shows in the result. Even then the link counts
// as not open, so a caller can't retry the close on the old handle.
TEST_F(OpenCloseTest, CloseReportsTheStatusOfTheDriversClose) {
    UseDevice(FailingAt(SimOp::kClose));
    ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::Opened);
    EXPECT_EQ(CloseDevice(), CloseResult::DriverFailed);
    EXPECT_NE(deviceLink.lastStatus, FT_OK);
    EXPECT_EQ(IsDeviceOpen(), 0);
}

TEST_F(OpenCloseTest, EepromRewritesFollowPinTwoAlone) {
    struct RewriteCase {
        const char* name;
        Pins start;
        int mode;
        // Both counts run from the start of the row, so the second includes the first: 1 then 2
        // means one rewrite at the open and one at the close.
        uint32_t programsAfterOpen;
        uint32_t programsAfterClose;
        Pins pinsWhileOpen;
    };
    // With pins {2, 3, 10, 1} in bus mode, entry 2 is already 10, so the open writes nothing and
    // the other pins stay as they were. The close finds 10 where it wants 0 and programs once,
    // giving 0 and then 1. Starting from the bus pins in direct mode, the open makes the only
    // rewrite and the close finds nothing to do.
    const RewriteCase cases[] = {
        {"bus after a clean close", kDirectPins, kDeviceModeBus, 1, 2, kBusPins},
        {"direct after a clean close", kDirectPins, kDeviceModeDirect, 0, 0, kDirectPins},
        {"direct, pin 2 fits, others differ", {5, 5, 0, 5}, kDeviceModeDirect, 0, 0, {5, 5, 0, 5}},
        {"bus, pin 2 fits, others differ", {2, 3, 10, 1}, kDeviceModeBus, 0, 1, {2, 3, 10, 1}},
        {"direct after a bus run that never closed", kBusPins, kDeviceModeDirect, 1, 1, kDirectPins},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario s;
        s.pins = c.start;
        UseDevice(s);
        ASSERT_EQ(OpenDevice(c.mode), OpenResult::Opened);
        EXPECT_EQ(Sim().Chip().programs, c.programsAfterOpen);
        EXPECT_EQ(Sim().Chip().resets, c.programsAfterOpen) << "a port reset follows each rewrite";
        EXPECT_EQ(Sim().Chip().pins, c.pinsWhileOpen);
        // The line settings below are the same for both modes; only the bit mode depends on the
        // mode asked for.
        EXPECT_EQ(Sim().Chip().bitMode, c.mode == kDeviceModeBus ? FT_BITMODE_CBUS_BITBANG : FT_BITMODE_RESET);
        EXPECT_EQ(Sim().Chip().bitMask, 0xFF);
        EXPECT_EQ(Sim().Chip().dataBits, 8);
        EXPECT_EQ(Sim().Chip().stopBits, FT_STOP_BITS_2);
        EXPECT_EQ(Sim().Chip().parity, 0);
        EXPECT_EQ(Sim().Chip().flow, 0);
        EXPECT_EQ(Sim().Chip().readTimeoutMs, 5000u);
        EXPECT_EQ(Sim().Chip().writeTimeoutMs, 1000u);
        EXPECT_EQ(Sim().Chip().lastPurgeMask, FT_PURGE_RX);
        CloseDevice();
        EXPECT_EQ(Sim().Chip().programs, c.programsAfterClose);
        EXPECT_EQ(Sim().Chip().pins[2], 0) << "closing leaves the transmit enable on pin 2";
        EXPECT_EQ(Sim().Chip().bitMode, FT_BITMODE_RESET);
    }
}

// A pin change reads the EEPROM and programs it again, strings included, so a serial number cut on
// the way would be stored cut. Two programs, one at the open and one at the close, give it two
// chances to be damaged.
TEST_F(OpenCloseTest, ALongSerialNumberStaysWholeThroughBothPinChanges) {
    SimScenario s;
    s.serial = "ABCDEFGHIJKLMNOPQRSTUVWX";
    UseDevice(s);
    ASSERT_EQ(OpenDevice(kDeviceModeBus), OpenResult::Opened);
    EXPECT_EQ(Sim().Chip().serial, "ABCDEFGHIJKLMNOPQRSTUVWX");
    CloseDevice();
    EXPECT_EQ(Sim().Chip().programs, 2u);
    EXPECT_EQ(Sim().Chip().serial, "ABCDEFGHIJKLMNOPQRSTUVWX");
}

// Only the bus configuration needs confirming: its frames get no reply that would tell pins that
// never switched. The direct upgrade hears its device answer, or not.
TEST_F(OpenCloseTest, ABusPinChangeAppliedByAUsbResetAloneIsUnconfirmed) {
    // The flag needs all three conditions at once: bus mode, a rewrite at the open, and no port
    // cycle. Each of the other rows takes away one of them.
    const struct {
        const char* name;
        bool portCycle;
        std::array<uint8_t, 4> pins;  // in the EEPROM at the open
        int mode;
        bool unconfirmed;
    } cases[] = {
        {"bus, the port cycled", true, {2, 3, 0, 1}, kDeviceModeBus, false},
        {"bus, a USB reset", false, {2, 3, 0, 1}, kDeviceModeBus, true},
        {"bus, already so: nothing written", false, {10, 10, 10, 10}, kDeviceModeBus, false},
        {"direct, left in bus pins, a USB reset", false, {10, 10, 10, 10}, kDeviceModeDirect, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario s;
        s.portCycle = c.portCycle;
        s.pins = c.pins;
        UseDevice(s);
        ASSERT_EQ(OpenDevice(c.mode), OpenResult::Opened);
        EXPECT_EQ(deviceLink.pinsUnconfirmed, c.unconfirmed);
        // The flag and its text must agree: the reason is there when the flag is set and absent
        // when it is not.
        EXPECT_EQ(deviceLink.pinsUnconfirmedReason.find("the pin change was not confirmed") != std::string::npos,
                  c.unconfirmed)
            << deviceLink.pinsUnconfirmedReason;
        CloseDevice();
        // In the row that starts with bus pins in bus mode, the close makes the first rewrite,
        // again without a port cycle. That must not raise the flag.
        EXPECT_EQ(deviceLink.pinsUnconfirmed, c.unconfirmed) << "kept for the verdict after the close";
    }
}

TEST_F(OpenCloseTest, ADeviceOfTypeZeroIsOnlyOpenedPurgedGivenTimeoutsAndClosed) {
    SimScenario s;
    // With type 0 the pins, bit mode and line settings are left alone, even though bus mode is
    // asked for and would otherwise rewrite the EEPROM.
    s.type = 0;
    UseDevice(s);
    ASSERT_EQ(OpenDevice(kDeviceModeBus), OpenResult::Opened);
    EXPECT_EQ(deviceLink.deviceType, 0u);
    CloseDevice();
    const auto calls = Sim().CallCounts();
    // Going through every operation, not just the expected ones, makes any extra driver call fail
    // the test.
    for (int op = 0; op < kSimOpCount; ++op) {
        const auto o = static_cast<SimOp>(op);
        const bool expected = o == SimOp::kCreateDeviceInfoList || o == SimOp::kGetDeviceInfoList ||
                              o == SimOp::kOpen || o == SimOp::kPurge || o == SimOp::kSetTimeouts || o == SimOp::kClose;
        EXPECT_EQ(calls[op], expected ? 1u : 0u) << SimOpName(o);
    }
}

TEST_F(OpenCloseTest, WithTwoDevicesTheFirstIsOpenedAndNoDeviceIsAFailure) {
    SimScenario two;
    two.count = 2;
    UseDevice(two);
    ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::Opened);
    EXPECT_EQ(Sim().Chip().openedIndex, 0);
    EXPECT_EQ(deviceLink.deviceType, FT_DEVICE_232R);
    CloseDevice();

    SimScenario none;
    // An empty list has to stop the open before it reads entry 0 or tries to open anything.
    none.count = 0;
    UseDevice(none);
    EXPECT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::NotFound);
    EXPECT_EQ(Sim().CallCount(SimOp::kGetDeviceInfoList), 0u) << "no entry 0 to read";
    EXPECT_EQ(Sim().CallCount(SimOp::kOpen), 0u);
}

TEST_F(OpenCloseTest, AnOpenClearsAFailureLeftByAnEarlierUpgrade) {
    // Sends and reads refuse to work while lastStatus is not FT_OK, so an old failure left in
    // place would make a freshly opened device unusable.
    deviceLink.lastStatus = FT_IO_ERROR;
    ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::Opened);
    EXPECT_EQ(deviceLink.lastStatus, FT_OK);
    CloseDevice();
}

// A failure's reason is taken with the failure, from the backend whose call failed: what another
// backend says later is not this open's reason.
TEST_F(OpenCloseTest, AFailedOpenKeepsTheReasonItsBackendGave) {
    SimScenario none;
    none.count = 0;
    UseDevice(none);
    ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::NotFound);
    EXPECT_NE(deviceLink.failure.reason.find("no simulated converter attached"), std::string::npos)
        << deviceLink.failure.reason;
    EXPECT_FALSE(deviceLink.failure.busy);

    // The backend is replaced and made to report something else while deviceLink is left alone.
    // The old reason must survive, so it has to be a copy and not a query to the current backend.
    UseDevice(FailingAt(SimOp::kPurge, 1));
    Sim().NoteBusy("another converter, held elsewhere");
    EXPECT_NE(deviceLink.failure.reason.find("no simulated converter attached"), std::string::npos)
        << deviceLink.failure.reason;

    // The next open starts afresh and keeps its own backend's word.
    ASSERT_EQ(OpenDevice(kDeviceModeDirect), OpenResult::Failed);
    // The purge failure replaces the earlier reason entirely; nothing of the old text may remain.
    EXPECT_EQ(deviceLink.failure.reason, Sim().LastFailure().reason);
    EXPECT_EQ(deviceLink.failure.reason.find("no simulated converter attached"), std::string::npos);
}

}  // namespace
