// The COM-port backend through the Win32 serial API, against a pair of COM ports joined back to
// back (scripts/test-windows.sh links a socat pseudo-terminal pair to COM5 and COM7 under Wine):
// the backend on one, the test playing the device on the other.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/usb/backends.h"
#include "platform/usb/com/com_backend.h"
#include "platform/usb/device_listing.h"
#include "platform/usb/sim/xmodem_receiver.h"
#include "support/files.h"
#include "support/program_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "COM5,COM7": the port the backend opens, and the device's end of the pair.
bool PortPair(std::string* port, std::string* peer) {
    // False means no usable pair: the variable is unset or has no comma. The outputs are then left
    // untouched. For "COM5,COM7" the comma is at index 4, giving "COM5" and "COM7".
    const char* pair = std::getenv("ZAL_TEST_COM_PAIR");
    if (!pair) return false;
    const std::string text(pair);
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    *port = text.substr(0, comma);
    *peer = text.substr(comma + 1);
    return true;
}

// The device's end: raw 115200 8N2, reads that return what has come within 50 ms.
HANDLE OpenPeer(const std::string& name) {
    // The share mode is 0, so the peer port is held exclusively until TearDown closes it. A
    // failure gives INVALID_HANDLE_VALUE, not null, and the caller must test for that.
    const HANDLE peer =
        CreateFileA(ComPortFileName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (peer == INVALID_HANDLE_VALUE) return peer;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first so that the fields not set below keep values the driver
    // accepts. DCBlength has to be filled in before the call.
    GetCommState(peer, &dcb);
    dcb.BaudRate = 115200;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // With XON/XOFF on, the driver would take 0x11 and 0x13 as flow control, and the transfer of
    // all 256 byte values would come up short.
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.StopBits = TWOSTOPBITS;
    dcb.Parity = NOPARITY;
    SetCommState(peer, &dcb);
    // MAXDWORD in the first two fields with a constant of 50 has a special meaning in Win32:
    // return at once with whatever is buffered, else wait up to 50 ms for the first byte. Writes
    // get 1000 ms in total, whatever their length.
    COMMTIMEOUTS soon{MAXDWORD, MAXDWORD, 50, 0, 1000};
    SetCommTimeouts(peer, &soon);
    // Drops bytes an earlier test may have left in the port's buffers.
    PurgeComm(peer, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return peer;
}

// Gathers bytes until `count` have come or 5 seconds have passed. On a timeout it returns what it
// has, so the caller's comparison fails and shows the partial data.
std::string PeerReads(HANDLE peer, size_t count) {
    std::string got;
    const auto deadline = Clock::now() + 5s;
    while (got.size() < count && Clock::now() < deadline) {
        char buffer[4096];
        DWORD n = 0;
        // The size is capped at what is still missing, so surplus bytes stay in the driver. A read
        // that times out succeeds with n at 0 and the loop simply goes round again.
        if (ReadFile(peer, buffer, static_cast<DWORD>(std::min(sizeof buffer, count - got.size())), &n, nullptr))
            got.append(buffer, n);
    }
    return got;
}

// A failed ASSERT here leaves only this helper; the calling test goes on.
void PeerSends(HANDLE peer, const std::string& bytes) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(peer, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
}

std::string EveryByte() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Holds both ends of the pair for one test: the backend under test on port_, and peer_, through
// which the test acts as the device. SetUp leaves the backend open with 8 data bits, 2 stop bits,
// no parity and no flow control, but sets no baud rate; tests that depend on one set it
// themselves.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, with
        // nothing opened.
        if (!PortPair(&port_, &peerPort_))
            GTEST_SKIP() << "no COM port pair (ZAL_TEST_COM_PAIR=COM5,COM7): scripts/test-windows.sh joins two "
                            "under Wine";
        peer_ = OpenPeer(peerPort_);
        ASSERT_NE(peer_, INVALID_HANDLE_VALUE) << peerPort_ << ": error " << GetLastError();
        std::string error;
        backend_ = MakeSerialBackend(port_, &error);
        ASSERT_NE(backend_, nullptr) << error;
        uint32_t count = 0;
        ASSERT_EQ(backend_->CreateDeviceInfoList(&count), FT_OK);
        ASSERT_EQ(backend_->Open(0, &handle_), FT_OK) << backend_->LastFailure().reason;
        // Reads may wait 5000 ms and writes 1000 ms. Tests that expect an empty read shorten the
        // first value.
        ASSERT_EQ(backend_->SetTimeouts(handle_, 5000, 1000), FT_OK);
        ASSERT_EQ(backend_->SetDataCharacteristics(handle_, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
        ASSERT_EQ(backend_->SetFlowControl(handle_, FT_FLOW_NONE, 0, 0), FT_OK);
    }

    void TearDown() override {
        // Both checks are needed: SetUp may have stopped early, and the upgrade test closes the
        // handle itself and sets it to null.
        if (backend_ && handle_ != nullptr) backend_->Close(handle_);
        if (peer_ != INVALID_HANDLE_VALUE) CloseHandle(peer_);
    }

    // The line as the driver set it, read back from the port.
    DCB Line() {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // Asks the system's own handle, so the answer is what the port holds, not what the backend
        // was told. The cast is unchecked and relies on MakeSerialBackend returning a
        // ComPortBackend.
        EXPECT_TRUE(GetCommState(static_cast<ComPortBackend&>(*backend_).SystemHandle(handle_), &dcb));
        return dcb;
    }

    // Polls the receive count, as the device link does, until at least `count` bytes wait.
    uint32_t WaitUntilWaiting(uint32_t count) {
        // Returns the last count seen, which is below `count` if 5 seconds pass first and may be
        // above it, so callers compare the result.
        uint32_t rx = 0, tx = 0, event = 0;
        const auto deadline = Clock::now() + 5s;
        while (rx < count && Clock::now() < deadline) EXPECT_EQ(backend_->GetStatus(handle_, &rx, &tx, &event), FT_OK);
        return rx;
    }

    // Bytes out through the backend and in from the device, each byte value once each way.
    void BytesMoveBothWays() {
        const std::string out = EveryByte();
        uint32_t written = 0;
        ASSERT_EQ(backend_->Write(handle_, out.data(), static_cast<uint32_t>(out.size()), &written), FT_OK);
        EXPECT_EQ(written, out.size());
        EXPECT_EQ(PeerReads(peer_, out.size()), out) << "raw: no byte translated or eaten";

        // The answer is the same bytes in reverse, starting with 0xFF where the outgoing data
        // starts with 0x00, so an echo of what was sent cannot pass for it.
        const std::string in(out.rbegin(), out.rend());
        PeerSends(peer_, in);
        // Once all 256 bytes are waiting, the single Read below can deliver them in one call.
        ASSERT_EQ(WaitUntilWaiting(static_cast<uint32_t>(in.size())), in.size());
        std::string got(in.size(), '\0');
        uint32_t n = 0;
        ASSERT_EQ(backend_->Read(handle_, got.data(), static_cast<uint32_t>(got.size()), &n), FT_OK);
        EXPECT_EQ(n, in.size());
        EXPECT_EQ(got, in);
    }

    std::string port_, peerPort_;
    // CreateFile reports failure with this value, so it also serves as "not opened" for TearDown.
    HANDLE peer_ = INVALID_HANDLE_VALUE;
    std::unique_ptr<UsbBackend> backend_;
    FT_HANDLE handle_ = nullptr;
};

TEST_F(ComPortTest, BytesMoveBothWaysAt115200EightBitsTwoStopBitsNoParity) {
    ASSERT_EQ(backend_->SetBaudRate(handle_, 115200), FT_OK);
    const DCB line = Line();
    EXPECT_EQ(line.BaudRate, 115200u);
    EXPECT_EQ(line.ByteSize, 8);
    EXPECT_EQ(line.StopBits, TWOSTOPBITS);
    EXPECT_EQ(line.Parity, NOPARITY);
    EXPECT_FALSE(line.fOutxCtsFlow || line.fOutxDsrFlow || line.fOutX || line.fInX);
    BytesMoveBothWays();
}

// The bus upgrade's rates: the break byte at 60000, the frames at 250000. The FTDI driver sets any
// rate; Wine 8.0 on a pseudo-terminal sets neither (it leaves the line at 38400 without an error).
TEST_F(ComPortTest, TheBusUpgradeRatesAreAskedOfTheDriver) {
    for (uint32_t baud : {60000u, 250000u}) {
        SCOPED_TRACE(baud);
        ASSERT_EQ(backend_->SetBaudRate(handle_, baud), FT_OK);
        // The bytes are moved before the rate is checked, so the transfer is tested even where the
        // rate turns out not to be set.
        BytesMoveBothWays();
        const DWORD set = Line().BaudRate;
        // The skip leaves the whole test, not just this pass of the loop: if 60000 was not set,
        // 250000 is not tried.
        if (set != baud)
            GTEST_SKIP() << "Wine cannot set " << baud << " baud on a pseudo-terminal (the line says " << set
                         << "): check this rate on a real Windows machine with the converter";
    }
}

TEST_F(ComPortTest, AReadWaitsForItsTimeOutAndReturnsWhatCame) {
    ASSERT_EQ(backend_->SetTimeouts(handle_, 300, 1000), FT_OK);
    char buffer[10];
    // Starts at 99 so that the 0 expected below must have been written by Read.
    uint32_t got = 99;
    auto start = Clock::now();
    ASSERT_EQ(backend_->Read(handle_, buffer, sizeof buffer, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    // The lower bound allows 50 ms of timer slack under the 300 ms asked for. The upper bound of 3
    // seconds lies below the 5000 ms from SetUp, so it shows that the new time-out took effect.
    EXPECT_GE(Clock::now() - start, 250ms);
    EXPECT_LT(Clock::now() - start, 3s);

    PeerSends(peer_, "abc");
    start = Clock::now();
    // Ten bytes are asked for and three come: a short read is still FT_OK, and the count tells the
    // caller how much of the buffer is valid.
    ASSERT_EQ(backend_->Read(handle_, buffer, sizeof buffer, &got), FT_OK);
    EXPECT_EQ(std::string(buffer, got), "abc");
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST_F(ComPortTest, BytesWaitingAreCountedAndPurgeEmptiesThem) {
    PeerSends(peer_, std::string(100, 'x'));
    // All 100 bytes must have arrived before the purge; any still on their way would land after it
    // and be counted.
    EXPECT_EQ(WaitUntilWaiting(100), 100u);
    ASSERT_EQ(backend_->Purge(handle_, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    uint32_t rx = 1, tx = 1, event = 0;
    ASSERT_EQ(backend_->GetStatus(handle_, &rx, &tx, &event), FT_OK);
    EXPECT_EQ(rx, 0u);
    ASSERT_EQ(backend_->SetTimeouts(handle_, 200, 1000), FT_OK);
    char buffer[10];
    uint32_t got = 99;
    ASSERT_EQ(backend_->Read(handle_, buffer, sizeof buffer, &got), FT_OK);
    EXPECT_EQ(got, 0u);
}

TEST_F(ComPortTest, IsOneDeviceOfTypeZeroWithoutEepromPinsOrBitMode) {
    FtDeviceListEntry entry{};
    uint32_t count = 0;
    // There is room for one entry only, which fits because this backend lists just the port it was
    // made for.
    ASSERT_EQ(backend_->GetDeviceInfoList(&entry, &count), FT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(entry.type, kDeviceTypeNoPinConfiguration);
    EXPECT_EQ(std::string(entry.description), port_);
    EXPECT_EQ(entry.handle, handle_);
    // The calls a plain serial port has no counterpart for must answer "not supported" and not
    // pretend to succeed, even when given a null pointer.
    EXPECT_EQ(backend_->EE_Read(handle_, nullptr), FT_NOT_SUPPORTED);
    EXPECT_EQ(backend_->EE_Program(handle_, nullptr), FT_NOT_SUPPORTED);
    EXPECT_EQ(backend_->ResetPort(handle_), FT_NOT_SUPPORTED);
    EXPECT_EQ(backend_->SetBitMode(handle_, 0, 0), FT_NOT_SUPPORTED);
}

TEST_F(ComPortTest, TheListingShowsBothPortsOfThePair) {
    // Both ports are held open here, one by the backend and one by the test, so the listing has to
    // include ports in use.
    int seen = 0;
    for (const AttachedDevice& d : ListUsbSerialPorts())
        if (d.deviceString == "serial:" + port_ || d.deviceString == "serial:" + peerPort_) ++seen;
    EXPECT_EQ(seen, 2);
}

// Opened with no sharing, a port belongs to one program. Wine 8.0 lets a second open of a COM port
// through all the same.
TEST_F(ComPortTest, ASecondOpenIsRefusedAsInUse) {
    std::string error;
    // Making a backend does not open the port, so this succeeds while the port is taken; the
    // refusal comes from Open.
    auto other = MakeSerialBackend(port_, &error);
    ASSERT_NE(other, nullptr) << error;
    FT_HANDLE second = nullptr;
    const FT_STATUS status = other->Open(0, &second);
    if (status == FT_OK) {
        other->Close(second);
        GTEST_SKIP() << "Wine lets a second open of " << port_
                     << " through: check the refusal on a real Windows machine";
    }
    EXPECT_EQ(status, FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(other->LastFailure().reason, "serial port " + port_ + " is in use by another program");
}

TEST_F(ComPortTest, ADirectUpgradeReachesADeviceThatAnswersOnThePort) {
    // zal-flash takes the port itself.
    backend_->Close(handle_);
    // Null tells TearDown that there is nothing left to close.
    handle_ = nullptr;
    std::string folder = ::testing::TempDir() + "zal_com_upgrade_XXXXXX";
    ASSERT_NE(MakeTempFolder(folder), nullptr);
    const std::string image = ReadWholeFile(std::filesystem::path(ZAL_BIN_DIR) / "samples" / "sample-direct.zal");
    ASSERT_FALSE(image.empty());
    const std::string path = folder + "\\image.zal";
    std::ofstream(path, std::ios::binary) << image;

    // The device: asks for the transfer every second until it starts, then answers each block.
    XmodemReceiver receiver;
    // The only variable both threads touch while the program runs. The receiver belongs to the
    // device thread until join, after which the test may read it.
    std::atomic<bool> stop{false};
    std::thread device([&] {
        // Set one second back so that the first "C" goes out at once.
        auto lastRequest = Clock::now() - 1s;
        const auto deadline = Clock::now() + 60s;
        while (!stop && Clock::now() < deadline) {
            // Requests end once the transfer has started, so no stray "C" mixes with the answers
            // to the blocks.
            if (!receiver.Started() && Clock::now() - lastRequest >= 1s) {
                PeerSends(peer_, "C");
                lastRequest = Clock::now();
            }
            char buffer[1024];
            DWORD n = 0;
            // A quiet line returns here after about 50 ms, which lets the loop look at `stop` and
            // at the time of the next request.
            if (!ReadFile(peer_, buffer, sizeof buffer, &n, nullptr) || n == 0) continue;
            const std::vector<uint8_t> answer = receiver.Feed(reinterpret_cast<uint8_t*>(buffer), n);
            if (!answer.empty()) PeerSends(peer_, std::string(answer.begin(), answer.end()));
        }
    });
    const std::string out = folder + "\\out", err = folder + "\\err";
    const int status =
        RunProgram(ZAL_BIN_DIR, "zal-flash", "--no-history --device serial:" + port_ + " '" + path + "'", "", out, err);
    // Must come before join, or the device thread would keep running until its 60-second deadline.
    stop = true;
    device.join();
    EXPECT_EQ(status, 0) << ReadWholeFile(err);
    EXPECT_NE(ReadWholeFile(out).find("Reprogramming ended correctly."), std::string::npos) << ReadWholeFile(out);
    EXPECT_TRUE(receiver.EotSeen());
    // XMODEM fills up the last block, so the received file may be longer than the image. Only the
    // image's own length is compared, and this check keeps that range inside the received data.
    ASSERT_GE(receiver.File().size(), image.size());
    EXPECT_EQ(std::string(receiver.File().begin(), receiver.File().begin() + static_cast<long>(image.size())), image);
    std::filesystem::remove_all(folder);
}

// Uses no fixture, so it runs even where no pair of ports is set up. A missing port shows itself
// at Open, not when the backend is made, and the handle must stay null.
TEST(ComPort, AMissingPortIsNotFoundAndSaysSo) {
    std::string error;
    auto backend = MakeSerialBackend("COM231", &error);
    ASSERT_NE(backend, nullptr) << error;
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(backend->Open(0, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(backend->LastFailure().reason.find("no such serial port: COM231"), std::string::npos)
        << backend->LastFailure().reason;
}

}  // namespace
