/*
 * Runs the serial backend on a real tty pair, so bytes and line settings pass through the kernel's
 * terminal layer. The fixture opens the pair, lists and opens the slave through the backend, and
 * sets the time-outs; tests then call the backend on one end and read or write the master
 * descriptor on the other. Bytes take time to cross, so most tests wait for the receive count
 * before they read. Tests that close either end themselves must leave the master descriptor and
 * the handle in a state the teardown can still work with.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/pseudo_terminal.h"
#include "platform/usb/backends.h"
#include "platform/usb/serial/serial_line_settings.h"

namespace {

using namespace std::chrono_literals;

// The serial backend on the slave side of a pseudo-terminal; the test plays the device on the
// master side.
class SerialPtyTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
    // each member before closing it.
    void SetUp() override {
        master_ = OpenPseudoTerminal(&path_);
        ASSERT_GE(master_, 0);
        std::string error;
        backend_ = MakeSerialBackend(path_, &error);
        ASSERT_NE(backend_, nullptr) << error;
        uint32_t count = 0;
        ASSERT_EQ(backend_->CreateDeviceInfoList(&count), FT_OK);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(backend_->Open(0, &handle_), FT_OK);
        ASSERT_NE(handle_, nullptr);
        // The read time-out comes first, then the write time-out, both in milliseconds; tests that
        // need a time-out to expire shorten one of them.
        ASSERT_EQ(backend_->SetTimeouts(handle_, 5000, 1000), FT_OK);
    }

    void TearDown() override {
        if (backend_ && handle_ != nullptr) backend_->Close(handle_);
        if (master_ >= 0) close(master_);
    }

    // What the device receives: reads from the master until `count` bytes came (or 5 s).
    std::string DeviceReads(size_t count) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Each poll waits at most 100 ms, so the deadline is checked again even when nothing
        // arrives; on expiry the caller gets the shorter string and its comparison fails.
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            // Capped at what is still missing, so bytes beyond the count stay in the terminal for
            // a later call.
            const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // The assertion returns from this helper only: a short write marks the test failed, but the
    // caller carries on.
    void DeviceSends(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Polls the receive count, as the device link does, until at least `count` bytes wait.
    uint32_t WaitUntilWaiting(uint32_t count) {
        // Returns the last count seen, which may be above the one asked for, or below it after 5
        // s; callers therefore compare the result for equality.
        uint32_t rx = 0, tx = 0, event = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (rx < count && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(backend_->GetStatus(handle_, &rx, &tx, &event), FT_OK);
        }
        return rx;
    }

    int master_ = -1;
    std::string path_;
    std::unique_ptr<UsbBackend> backend_;
    FT_HANDLE handle_ = nullptr;
};

TEST_F(SerialPtyTest, ListsOneDeviceOfTypeZeroNamedByItsPath) {
    FtDeviceListEntry entry{};
    uint32_t count = 0;
    ASSERT_EQ(backend_->GetDeviceInfoList(&entry, &count), FT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(entry.type, FT_DEVICE_BM);
    EXPECT_EQ(std::string(entry.description), path_);
    // SetUp has already opened the port, so the list entry carries that same handle.
    EXPECT_EQ(entry.handle, handle_);
}

TEST_F(SerialPtyTest, BytesMoveBothWaysAtEachRateTheUpgradeUses) {
    ASSERT_EQ(backend_->SetDataCharacteristics(handle_, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
    ASSERT_EQ(backend_->SetFlowControl(handle_, FT_FLOW_NONE, 0, 0), FT_OK);
    // termios has a Bxxx constant for 115200 but none for 60000 or 250000, so the loop covers both
    // standard and custom rates.
    for (uint32_t baud : {60000u, 250000u, 115200u}) {
        SCOPED_TRACE(baud);
        ASSERT_EQ(backend_->SetBaudRate(handle_, baud), FT_OK);
        uint32_t rate = 0;
        ASSERT_EQ(SerialGetLineRate(master_, &rate), 0);  // the master reports the slave's line
        EXPECT_EQ(rate, baud);

        // The explicit length 6 keeps the leading zero byte, which would otherwise end the string
        // at once; with "60000" appended, 11 bytes go out.
        const std::string out = std::string("\x00\x01\xC0\xFF\r\n", 6) + std::to_string(baud);
        uint32_t written = 0;
        ASSERT_EQ(backend_->Write(handle_, out.data(), static_cast<uint32_t>(out.size()), &written), FT_OK);
        EXPECT_EQ(written, out.size());
        EXPECT_EQ(DeviceReads(out.size()), out);  // raw: no byte translated or eaten

        // Bytes a terminal in its usual mode would act on: 0x11 and 0x13 are flow control, 0x03
        // interrupts, a carriage return becomes a newline and 0x7F erases. All must arrive
        // unchanged.
        const std::string in = std::string("\x06\x15\x11\x13\x03\r\x7F", 7) + std::to_string(baud);
        DeviceSends(in);
        ASSERT_EQ(WaitUntilWaiting(static_cast<uint32_t>(in.size())), in.size());
        std::string got(in.size(), '\0');
        uint32_t n = 0;
        ASSERT_EQ(backend_->Read(handle_, got.data(), static_cast<uint32_t>(got.size()), &n), FT_OK);
        EXPECT_EQ(n, in.size());
        EXPECT_EQ(got, in);
    }
    // Read after the last rate change, so this also shows that setting a rate keeps the 8 data
    // bits and 2 stop bits chosen before the loop.
    termios t{};
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(SerialPtyTest, ReadsServeTheCountWaitingAndNeverMoreThanAsked) {
    DeviceSends("abcdef");
    ASSERT_EQ(WaitUntilWaiting(6), 6u);
    char got[8] = {};
    uint32_t n = 0;
    ASSERT_EQ(backend_->Read(handle_, got, 4, &n), FT_OK);
    EXPECT_EQ(n, 4u);
    // Compares five bytes although four were asked for: the fifth must still be the zero from the
    // initialiser.
    EXPECT_EQ(std::string(got, 5), std::string("abcd\0", 5));
    uint32_t rx = 0, tx = 0, event = 0;
    ASSERT_EQ(backend_->GetStatus(handle_, &rx, &tx, &event), FT_OK);
    EXPECT_EQ(rx, 2u);
    // Asking for more than will come: the read time-out ends it with what came.
    ASSERT_EQ(backend_->SetTimeouts(handle_, 50, 1000), FT_OK);
    ASSERT_EQ(backend_->Read(handle_, got, 8, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(got, 2), "ef");
    // With nothing left, the read runs into its 50 ms time-out, and that is FT_OK with a count of
    // 0, not an error.
    ASSERT_EQ(backend_->Read(handle_, got, 1, &n), FT_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(SerialPtyTest, AReadWaitsForBytesStillOnTheirWay) {
    std::thread device([this] {
        std::this_thread::sleep_for(30ms);
        DeviceSends("12");
        std::this_thread::sleep_for(30ms);
        DeviceSends("34");
    });
    char got[4] = {};
    uint32_t n = 0;
    // Called before any byte is sent: the halves come after about 30 and 60 ms, well inside the 5
    // s time-out, and one read must gather both.
    EXPECT_EQ(backend_->Read(handle_, got, 4, &n), FT_OK);
    device.join();
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(got, 4), "1234");
}

TEST_F(SerialPtyTest, PurgeEmptiesTheReceiveQueue) {
    DeviceSends("stale reply");
    // All 11 bytes must have arrived before the purge; any still on their way could turn up after
    // it and spoil the zero count.
    ASSERT_EQ(WaitUntilWaiting(11), 11u);
    ASSERT_EQ(backend_->Purge(handle_, FT_PURGE_RX), FT_OK);
    uint32_t rx = 99, tx = 0, event = 0;
    ASSERT_EQ(backend_->GetStatus(handle_, &rx, &tx, &event), FT_OK);
    EXPECT_EQ(rx, 0u);
    // A byte sent after the purge must still get through, so the purge drops old bytes without
    // stopping reception.
    DeviceSends("C");
    ASSERT_EQ(WaitUntilWaiting(1), 1u);
    char got = 0;
    uint32_t n = 0;
    ASSERT_EQ(backend_->Read(handle_, &got, 1, &n), FT_OK);
    EXPECT_EQ(got, 'C');
}

TEST_F(SerialPtyTest, AWriteThatTimesOutReportsTheCountWritten) {
    // The device does not read: the pseudo-terminal's buffers fill and the write time-out ends
    // the write part way.
    ASSERT_EQ(backend_->SetTimeouts(handle_, 5000, 100), FT_OK);
    const std::vector<uint8_t> big(4 * 1024 * 1024, 0x55);
    uint32_t written = 0;
    // A write cut short by its time-out still returns FT_OK, so only the written count tells a
    // caller that bytes are missing.
    ASSERT_EQ(backend_->Write(handle_, big.data(), static_cast<uint32_t>(big.size()), &written), FT_OK);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST_F(SerialPtyTest, APortWhosePeerIsGoneFails) {
    close(master_);
    // Keeps TearDown from closing the same descriptor number a second time.
    master_ = -1;
    uint32_t rx = 0, tx = 0, event = 0;
    // A vanished peer must give an error, not a count of 0, or a polling caller would take it for
    // a quiet line.
    EXPECT_EQ(backend_->GetStatus(handle_, &rx, &tx, &event), FT_IO_ERROR);
    char got = 0;
    uint32_t n = 0;
    EXPECT_EQ(backend_->Read(handle_, &got, 1, &n), FT_IO_ERROR);
}

TEST_F(SerialPtyTest, WhatATtyCannotDoIsNotSupported) {
    FtProgramData data{};
    EXPECT_EQ(backend_->EE_Read(handle_, &data), FT_NOT_SUPPORTED);
    EXPECT_EQ(backend_->EE_Program(handle_, &data), FT_NOT_SUPPORTED);
    EXPECT_EQ(backend_->SetBitMode(handle_, 255, FT_BITMODE_CBUS_BITBANG), FT_NOT_SUPPORTED);
    EXPECT_EQ(backend_->ResetPort(handle_), FT_NOT_SUPPORTED);
    // From here on the operation is supported and the value is refused: a rate of 0, 9 data bits,
    // and stop-bit code 1, since the driver's code for two stop bits is 2 and for one is 0.
    EXPECT_EQ(backend_->SetBaudRate(handle_, 0), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(backend_->SetDataCharacteristics(handle_, 9, FT_STOP_BITS_2, FT_PARITY_NONE), FT_INVALID_PARAMETER);
    EXPECT_EQ(backend_->SetDataCharacteristics(handle_, FT_BITS_8, 1, FT_PARITY_NONE), FT_INVALID_PARAMETER);
}

TEST_F(SerialPtyTest, CloseReleasesTheHandleAndAllowsAnotherOpen) {
    FT_HANDLE second = nullptr;
    EXPECT_EQ(backend_->Open(0, &second), FT_DEVICE_NOT_OPENED);
    ASSERT_EQ(backend_->Close(handle_), FT_OK);
    // The old handle value is kept on purpose: after Close, both a status call and a second Close
    // must reject it.
    uint32_t rx = 0;
    EXPECT_EQ(backend_->GetStatus(handle_, &rx, nullptr, nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ(backend_->Close(handle_), FT_INVALID_HANDLE);
    // Stores the new handle in the fixture, so TearDown closes this second opening.
    ASSERT_EQ(backend_->Open(0, &handle_), FT_OK);
}

TEST(SerialPort, AMissingPathFailsCleanly) {
    std::string error;
    // Making a backend for a missing path succeeds, as the port is first looked for at Open; only
    // the empty path below is refused at creation, with a null result and an error text.
    std::unique_ptr<UsbBackend> backend = MakeSerialBackend("/dev/zal-no-such-port", &error);
    ASSERT_NE(backend, nullptr) << error;
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
    EXPECT_EQ(backend->Open(0, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(MakeSerialBackend("/dev/null", &error)->Open(0, &handle), FT_DEVICE_NOT_OPENED);  // not a tty
    EXPECT_EQ(MakeSerialBackend("", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
