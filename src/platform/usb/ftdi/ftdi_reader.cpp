// The reader thread: drains the chip into the receive queue, so the bytes waiting can be
// counted and a read can wait for them with our own deadline.
#include <libusb.h>
#include <ftdi.h>

#include <vector>

#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi/ftdi_packet.h"

namespace {

constexpr int kReadTransferSize = 4096;
// With the latency timer at 2 ms the chip answers each request within a few milliseconds, with
// or without data; this limit only bounds how long stopping the reader can take.
constexpr unsigned int kReadTransferTimeoutMs = 50;
constexpr size_t kFullSpeedPacketSize = 64;

}  // namespace

void FtdiBackend::StartReader() {
    stopReader_ = false;
    reader_ = std::thread([this] { ReaderLoop(); });
}

void FtdiBackend::StopReader() {
    stopReader_ = true;
    if (reader_.joinable()) reader_.join();
}

void FtdiBackend::ReaderLoop() {
    std::vector<uint8_t> transfer(kReadTransferSize);
    std::vector<uint8_t> received(kReadTransferSize);
    const size_t packetSize = ctx_->max_packet_size > 2 ? ctx_->max_packet_size : kFullSpeedPacketSize;
    while (!stopReader_.load()) {
        const uint64_t generation = queue_.Generation();
        int length = 0;
        // libftdi reads through the endpoint it calls out_ep.
        const int rc = libusb_bulk_transfer(ctx_->usb_dev, static_cast<unsigned char>(ctx_->out_ep),
                                            transfer.data(), kReadTransferSize, &length,
                                            kReadTransferTimeoutMs);
        if (length > 0) {
            const size_t count =
                StripModemStatus(transfer.data(), static_cast<size_t>(length), packetSize, received.data());
            if (count > 0) queue_.Push(received.data(), count, generation);
        }
        if (rc == 0 || rc == LIBUSB_ERROR_TIMEOUT || rc == LIBUSB_ERROR_INTERRUPTED ||
            rc == LIBUSB_ERROR_OVERFLOW) {
            continue;
        }
        LibusbFailed(FT_IO_ERROR, "pass on what the device sent", rc);
        queue_.Fail(FT_IO_ERROR);  // the device is gone or broken: readers and pollers wake up
        return;
    }
}
