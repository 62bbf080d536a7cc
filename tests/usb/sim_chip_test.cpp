// The simulated converter chip: enumeration, handles, EEPROM, settings, failures on request.
#include <cstring>

#include "platform/engine/clock.h"
#include "sim_fixture.h"
#include "sim_hex.h"

namespace {

using SimChip = SimFixture;

// Drives the simulated converter through the FT_ driver calls and compares what they return with
// the state that the chip, the line and the receive queue then show. A test installs or opens a
// device through the fixture, with a SimScenario where the defaults do not suit it, and the driver
// calls reach that device as the installed backend. Bytes written come back as line chunks and
// decoded bus frames. Replies are injected on the device side with a delay and read through the
// driver. The device can still be inspected after a close, because it stays installed until
// TearDown.
TEST_F(SimChip, ListsTheAttachedDevices) {
    SimScenario sc;
    sc.count = 2;
    sc.type = FT_DEVICE_BM;
    sc.serial = "ZS000042";
    Install(sc);
    // Starts at 99 so that a call returning FT_OK without storing a count is noticed.
    uint32_t count = 99;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 2u);
    std::vector<FtDeviceListEntry> list(count);
    ASSERT_EQ(FT_GetDeviceInfoList(list.data(), &count), FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(list[0].type, FT_DEVICE_BM);
    EXPECT_EQ(list[1].type, FT_DEVICE_BM);
    EXPECT_STREQ(list[0].serialNumber, "ZS000042");
    // The upper half is the vendor id 0403, the lower half the product id 6001.
    EXPECT_EQ(list[0].id, 0x04036001u);
}

TEST_F(SimChip, NoDeviceAttachedCannotBeOpened) {
    SimScenario sc;
    sc.count = 0;
    Install(sc);
    uint32_t count = 99;
    // With nothing attached, enumeration still succeeds and gives 0; only opening reports the
    // absence.
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 0u);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_Open(0, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_FALSE(SimCurrentDevice()->Chip().open);
}

TEST_F(SimChip, CallsOnAClosedOrForeignHandleAreRefused) {
    SimDevice& sim = Open();
    // The address of a local is a non-null handle the driver never gave out, so a null check alone
    // would not refuse it.
    int other = 0;
    uint32_t rx = 0, tx = 0, ev = 0;
    EXPECT_EQ(FT_GetStatus(&other, &rx, &tx, &ev), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    EXPECT_FALSE(sim.Chip().open);

    // Closing does not clear the fixture's handle member, so the calls below pass the dead value
    // on purpose.
    uint32_t n = 0;
    uint8_t byte = 0;
    FtProgramData data{};
    // clang-format off
    const FT_STATUS statuses[] = {
        FT_Purge(handle, FT_PURGE_RX),          FT_SetTimeouts(handle, 5000, 1000),
        FT_EE_Read(handle, &data),              FT_EE_Program(handle, &data),
        FT_ResetPort(handle),                   FT_SetBitMode(handle, 255, 0),
        FT_SetDataCharacteristics(handle, 8, 2, 0), FT_SetFlowControl(handle, 0, 0, 0),
        FT_SetBaudRate(handle, 115200),         FT_GetStatus(handle, &rx, &tx, &ev),
        FT_Read(handle, &byte, 1, &n),          FT_Write(handle, &byte, 1, &n),
        FT_Close(handle),                       FT_Purge(nullptr, FT_PURGE_RX),
    };
    // clang-format on
    for (FT_STATUS st : statuses) EXPECT_EQ(st, FT_INVALID_HANDLE);
    // Only the first close counts; the refused second one leaves the counter alone.
    EXPECT_EQ(sim.Chip().closes, 1u);

    // Opened again, the old handle stays dead.
    FT_HANDLE fresh = nullptr;
    ASSERT_EQ(FT_Open(0, &fresh), FT_OK);
    // A reopened device must get a different handle value, or a holder of the old one would
    // quietly act on the new session.
    EXPECT_NE(fresh, handle);
    EXPECT_EQ(FT_ResetPort(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_ResetPort(fresh), FT_OK);
}

// Caller-owned text buffers as the device link provides them.
struct EepromBuffers {
    char manufacturer[32];
    char manufacturerId[16];
    char description[64];
    char serial[1600];
    // The record only points into this object's arrays, so the object must stay alive and in place
    // as long as the record is used. The arrays start uninitialised and hold text only once a read
    // has filled them.
    FtProgramData Record() {
        FtProgramData d{};
        // Signature and version tell the driver which record layout it is given; version 2 is the
        // one with the cbus fields used here.
        d.signature2 = 0xFFFFFFFF;
        d.version = 2;
        d.manufacturer = manufacturer;
        d.manufacturerId = manufacturerId;
        d.description = description;
        d.serialNumber = serial;
        return d;
    }
};

TEST_F(SimChip, EepromReadsWhatWasProgrammed) {
    SimScenario sc;
    sc.serial = "ZS12345678901234567";  // longer than the 15 characters the link's record keeps
    SimDevice& sim = Open(sc);

    EepromBuffers buf;
    FtProgramData d = buf.Record();
    ASSERT_EQ(FT_EE_Read(handle, &d), FT_OK);
    EXPECT_EQ((std::vector<int>{d.cbus0, d.cbus1, d.cbus2, d.cbus3}), (std::vector<int>{2, 3, 0, 1}));
    EXPECT_STREQ(buf.serial, "ZS12345678901234567");
    EXPECT_STREQ(buf.manufacturer, "FTDI");
    EXPECT_STREQ(buf.description, "FT232R USB UART");
    EXPECT_EQ(d.vendorId, 0x0403);

    // Cuts the text to its first 15 characters, ZS1234567890123. The chip's own serial has 19, so
    // the checks below can tell whether programming the record touched it.
    std::memset(buf.serial + 15, 0, sizeof buf.serial - 15);
    d.cbus0 = d.cbus1 = d.cbus2 = d.cbus3 = FT_CBUS_IOMODE;
    ASSERT_EQ(FT_EE_Program(handle, &d), FT_OK);
    ASSERT_EQ(FT_ResetPort(handle), FT_OK);

    const SimChipState chip = sim.Chip();
    EXPECT_EQ(chip.pins, (std::array<uint8_t, 4>{10, 10, 10, 10}));
    EXPECT_EQ(chip.serial, "ZS12345678901234567") << "a pin change never renames the converter";
    EXPECT_EQ(chip.programs, 1u);
    EXPECT_EQ(chip.resets, 1u);

    // Fresh buffers, so that text left from the first read cannot pass for a result of the second.
    EepromBuffers again;
    FtProgramData d2 = again.Record();
    ASSERT_EQ(FT_EE_Read(handle, &d2), FT_OK);
    EXPECT_EQ(d2.cbus2, FT_CBUS_IOMODE);
    EXPECT_STREQ(again.serial, "ZS12345678901234567");
}

TEST_F(SimChip, KeepsTheSettingsItIsGiven) {
    SimDevice& sim = Open();
    ASSERT_EQ(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(handle, 5000, 1000), FT_OK);
    ASSERT_EQ(FT_SetBitMode(handle, 255, FT_BITMODE_CBUS_BITBANG), FT_OK);
    ASSERT_EQ(FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
    ASSERT_EQ(FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_OK);
    ASSERT_EQ(FT_SetBaudRate(handle, 250000), FT_OK);
    // Zero is refused without touching the setting: the rate checked below is still 250000. The
    // call count still reaches 2, because refused calls are counted too.
    EXPECT_EQ(FT_SetBaudRate(handle, 0), FT_INVALID_BAUD_RATE);

    const SimChipState c = sim.Chip();
    EXPECT_TRUE(c.open);
    EXPECT_EQ(c.openedIndex, 0);
    EXPECT_EQ(c.purges, 1u);
    EXPECT_EQ(c.lastPurgeMask, FT_PURGE_RX);
    EXPECT_EQ(c.readTimeoutMs, 5000u);
    EXPECT_EQ(c.writeTimeoutMs, 1000u);
    EXPECT_EQ(c.bitMask, 255);
    EXPECT_EQ(c.bitMode, FT_BITMODE_CBUS_BITBANG);
    EXPECT_EQ(c.dataBits, 8);
    EXPECT_EQ(c.stopBits, 2);
    EXPECT_EQ(c.parity, 0);
    EXPECT_EQ(c.flow, 0);
    EXPECT_EQ(c.baud, 250000u);
    EXPECT_EQ(sim.CallCount(SimOp::kSetBaudRate), 2u);
}

TEST_F(SimChip, FailRulesFailTheNthCallOfTheirOperation) {
    SimScenario sc;
    // A rule names an operation and the number of the call to fail, counted from 1 and separately
    // for each operation. The purges below therefore do not shift the write numbers. Failed calls
    // count as well, so of five writes the second and the fourth fail.
    sc.fail = {{SimOp::kWrite, 2}, {SimOp::kPurge, 1}, {SimOp::kWrite, 4}};
    SimDevice& sim = Open(sc);

    EXPECT_EQ(FT_Purge(handle, FT_PURGE_RX), FT_IO_ERROR);
    EXPECT_EQ(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    EXPECT_EQ(sim.Chip().purges, 1u);  // the failed purge did nothing

    const std::vector<uint8_t> bytes = Text("abc");
    std::vector<FT_STATUS> statuses;
    std::vector<uint32_t> accepted;
    for (int i = 0; i < 5; ++i) {
        uint32_t n = 99;
        statuses.push_back(Write(bytes, &n));
        accepted.push_back(n);
    }
    EXPECT_EQ(statuses, (std::vector<FT_STATUS>{FT_OK, FT_IO_ERROR, FT_OK, FT_IO_ERROR, FT_OK}));
    // A failed write accepts nothing, so the line holds only the text of writes 1, 3 and 5.
    EXPECT_EQ(accepted, (std::vector<uint32_t>{3, 0, 3, 0, 3}));
    EXPECT_EQ(sim.LineBytes(), Text("abcabcabc"));
    EXPECT_EQ(sim.CallCount(SimOp::kWrite), 5u);
}

TEST_F(SimChip, FailedOpenLeavesTheChipClosed) {
    SimScenario sc;
    sc.fail = {{SimOp::kOpen, 1}};
    // Install rather than Open, because Open expects its first FT_Open to succeed, and that is the
    // call this rule fails.
    SimDevice& sim = Install(sc);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_Open(0, &h), FT_IO_ERROR);
    EXPECT_FALSE(sim.Chip().open);
    // The rule covers call 1 only, and the failed attempt must not leave the device occupied.
    EXPECT_EQ(FT_Open(0, &h), FT_OK);
}

TEST_F(SimChip, WriteLimitCapsEachWrite) {
    SimScenario sc;
    sc.writeLimit = 100;
    SimDevice& sim = Open(sc);
    std::vector<uint8_t> bytes(250);
    // Each byte holds its own offset, 0 to 249, so the first byte of a chunk tells where the
    // accepted part began.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    uint32_t n = 0;
    // A capped write still returns FT_OK; only the count reveals that 100 of 250 bytes were taken.
    // The caller has to go on from there: of the remaining 150 again 100 are accepted, and 50 stay
    // unsent.
    ASSERT_EQ(Write(bytes, &n), FT_OK);
    EXPECT_EQ(n, 100u);
    ASSERT_EQ(Write({bytes.begin() + 100, bytes.end()}, &n), FT_OK);
    EXPECT_EQ(n, 100u);
    const std::vector<SimLineChunk> line = sim.Line();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[1].bytes.front(), 100);
    EXPECT_EQ(line[1].bytes.size(), 100u);
}

TEST_F(SimChip, LineRecordsEachWriteWithItsRate) {
    SimDevice& sim = Open();
    ASSERT_EQ(FT_SetBitMode(handle, 255, FT_BITMODE_CBUS_BITBANG), FT_OK);
    ASSERT_EQ(FT_SetBaudRate(handle, 60000), FT_OK);
    // At 60000 the start bit and eight zero bits hold the line low for 150 microseconds, against
    // 36 at 250000, and the decoder takes this byte for a break.
    ASSERT_EQ(Write({0x00}), FT_OK);
    ASSERT_EQ(FT_SetBaudRate(handle, 250000), FT_OK);
    const std::vector<uint8_t> frame = HexBytes("33 54 45 C2 0D 01 02 00 00 32 61 62 63 03 5B");
    ASSERT_EQ(Write(frame), FT_OK);

    const std::vector<SimLineChunk> line = sim.Line();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].baud, 60000u);
    EXPECT_EQ(line[0].bytes, Zeros(1));
    EXPECT_EQ(line[1].baud, 250000u);
    EXPECT_EQ(line[1].bitMode, FT_BITMODE_CBUS_BITBANG);
    EXPECT_EQ(line[1].bytes, frame);
    // Both writes reach the decoder as one stream, which is how the frame knows of the break sent
    // before it.
    ASSERT_EQ(sim.BusFrames().size(), 1u);
    EXPECT_TRUE(sim.BusFrames()[0].ok);
    EXPECT_TRUE(sim.BusFrames()[0].leadIn.AfterBreak());
    EXPECT_EQ(sim.Breaks(), 1u);
}

TEST_F(SimChip, ClosingReportsAFrameLeftIncomplete) {
    SimDevice& sim = Open();
    // These four bytes are a valid beginning, so nothing counts as malformed until the close
    // leaves the frame unfinished.
    ASSERT_EQ(Write(HexBytes("33 54 45 C2")), FT_OK);
    EXPECT_TRUE(sim.Malformed().empty());
    ASSERT_EQ(FT_Close(handle), FT_OK);
    ASSERT_EQ(sim.Malformed().size(), 1u);
    EXPECT_EQ(sim.Malformed()[0].bytes, HexBytes("33 54 45 C2"));
}

TEST_F(SimChip, RepliesAreSeenOnlyOnceTheyHaveArrived) {
    SimDevice& sim = Open();
    // The second argument is a delay in seconds; an hour keeps the second reply out of reach for
    // the whole test.
    sim.InjectReply(Text("OK"), 0.0);
    sim.InjectReply(Text("LATE"), 3600.0);
    EXPECT_EQ(Waiting(), 2u);
    uint8_t buf[8] = {};
    uint32_t got = 0;
    ASSERT_EQ(FT_Read(handle, buf, 1, &got), FT_OK);  // never more than asked
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 'O');
    ASSERT_EQ(FT_Read(handle, buf, sizeof buf, &got), FT_OK);  // never more than has arrived
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 'K');
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(sim.RxInFlight(), 4u);
}

TEST_F(SimChip, ReplyInjectedFromAnotherThreadWakesAWaitingPoll) {
    SimDevice& sim = Open();
    sim.InjectReply(Text("X"), 0.05);
    // The limit turns a reply that never arrives into a failed comparison below instead of an
    // endless loop.
    const double until = ClockNow() + 30;
    while (Waiting() == 0 && ClockNow() < until) {
    }
    EXPECT_EQ(ReadAll(), Text("X"));
}

TEST_F(SimChip, SuccessiveInjectionsLeaveGapsBetweenThem) {
    SimDevice& sim = Open();
    // Taken before the injections. The second delay follows on the first, so c arrives no earlier
    // than 0.1 + 0.2 = 0.3 s after this. Only a lower bound is checked, since a slow machine may
    // see the byte late but never early.
    const double t0 = ClockNow();
    sim.InjectReply(Text("ab"), 0.1);
    sim.InjectReply(Text("cd"), 0.2);
    std::vector<uint8_t> got;
    // Stays 0 if c never shows up, which fails the bound at the end.
    double cdSeen = 0;
    while (got.size() < 4 && ClockNow() < t0 + 30) {
        for (uint8_t b : ReadAll()) {
            got.push_back(b);
            if (b == 'c') cdSeen = ClockNow();
        }
    }
    EXPECT_EQ(got, Text("abcd"));
    EXPECT_GE(cdSeen, t0 + 0.3);
}

TEST_F(SimChip, PurgeDropsWhatHasArrivedOnly) {
    SimDevice& sim = Open();
    sim.InjectReply(Text("old"), 0.0);
    sim.InjectReply(Text("new"), 3600.0);
    // Three bytes have arrived and three are still an hour away; the purge must leave the latter
    // alone.
    ASSERT_EQ(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    EXPECT_EQ(sim.RxArrived(), 0u);
    EXPECT_EQ(sim.RxInFlight(), 3u);
}

TEST_F(SimChip, LineTimingMakesBytesTakeTheirTimeOnTheLine) {
    SimScenario sc;
    sc.lineTiming = true;
    Open(sc);
    ASSERT_EQ(FT_SetBaudRate(handle, 115200 / 4), FT_OK);
    // Taken after the first rate change, so that only the write and the wait for it are measured:
    // 3300 bits at 28800 baud, about 0.115 s.
    const double before = ClockNow();
    ASSERT_EQ(Write(std::vector<uint8_t>(300, 0x41)), FT_OK);
    // The rate changes only after the last of them is out: 300 characters of 11 bits at 28800.
    ASSERT_EQ(FT_SetBaudRate(handle, 250000), FT_OK);
    EXPECT_GE(ClockNow() - before, 300 * 11.0 / 28800);
}

}  // namespace
