// libFuzzer entry point for the simulated target's receivers: the line decoder (breaks, bus and
// boot frames) fed in pieces at rates chosen by the input, the two frame parsers on their own,
// and the XMODEM receiver.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/usb/sim/boot_frame_decoder.h"
#include "platform/usb/sim/bus_frame_decoder.h"
#include "platform/usb/sim/bus_line_decoder.h"
#include "platform/usb/sim/xmodem_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const uint32_t kRates[] = {60000, 250000, 115200, 9600};

    const BusFrameParse bus = ParseBusFrame(data, size);
    if (bus.consumed > size) std::abort();
    const BootFrameParse boot = ParseBootFrame(data, size);
    if (boot.consumed > size) std::abort();

    // The first byte of each piece chooses its length and rate.
    BusLineDecoder line;
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t piece = std::min<size_t>(size - at, 1 + control % 64);
        line.Feed(data + at, piece, kRates[(control >> 6) & 3]);
        at += piece;
    }
    line.Finish();

    XmodemReceiverConfig config;
    config.nakBlock = size % 3;
    config.nakCount = size % 5;
    XmodemReceiver receiver(config);
    for (size_t i = 0; i < size; i += 133) receiver.Feed(data + i, std::min<size_t>(133, size - i));
    return 0;
}
