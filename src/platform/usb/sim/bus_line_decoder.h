// What the target device makes of the bytes on its bus line: breaks, zero filler, "3TE" bus frames
// and 55 AA 55 boot frames, with the memories those frames fill. Pure: feed bytes with the baud
// rate they went out at, then look at what was recorded.
//
// A zero byte sent at 60000 baud holds the line low long enough to be a break; it ends any frame
// in progress. Zero bytes at other rates between frames are filler (a preamble or a burst) and are
// skipped. Anything else between frames that is not a frame start is recorded as stray input.
// After malformed input the decoder looks for the next frame start right where the fault was
// found.
//
// A target erases its memory after a command frame and takes no data until it is done: with an
// erase time set, a data frame that comes sooner after the last command frame is recorded as
// refused (not ok) and stored nowhere. Times are the clock times the bytes reached the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/usb/sim/boot_frame_decoder.h"
#include "platform/usb/sim/bus_frame_decoder.h"
#include "platform/usb/sim/byte_image.h"

constexpr uint32_t kBreakBaud = 60000;

// How a frame was preceded on the line: breaks and zero filler since the previous frame.
struct LineLeadIn {
    uint32_t breaks = 0;
    uint32_t zeros = 0;
    bool AfterBreak() const { return breaks > 0; }
};

struct LineBusFrame {
    DecodedBusFrame frame;  // fields filled only as far as decoded when not ok
    bool ok = false;
    std::string reason;  // why not ok
    LineLeadIn leadIn;
    uint32_t baud = 0;  // the rate its first byte went out at
    std::vector<uint8_t> raw;
};

struct LineBootFrame {
    DecodedBootFrame frame;
    bool ok = false;
    std::string reason;
    LineLeadIn leadIn;
    uint32_t baud = 0;
};

struct LineMalformed {
    std::string reason;
    std::vector<uint8_t> bytes;  // the bytes given up
    uint32_t baud = 0;
};

class BusLineDecoder {
public:
    // Seconds the target needs after each command frame before it takes data; 0 (the default)
    // takes data at once.
    void SetEraseTime(double seconds) { eraseTime_ = seconds; }
    // arrivedAt: the clock time the last of these bytes reached the target.
    void Feed(const uint8_t* data, std::size_t size, uint32_t baud, double arrivedAt = 0);
    // The line has gone idle for good (the device was closed): a frame still incomplete is
    // recorded as malformed.
    void Finish();

    const std::vector<LineBusFrame>& BusFrames() const { return busFrames_; }
    const std::vector<LineBootFrame>& BootFrames() const { return bootFrames_; }
    const std::vector<LineMalformed>& Malformed() const { return malformed_; }
    uint32_t Breaks() const { return breaks_; }
    uint64_t ZeroFiller() const { return zeroFiller_; }
    // Memory per destination, keyed address1 << 8 | address2: the data of the valid data frames.
    const std::map<uint16_t, ByteImage>& Memories() const { return memories_; }
    // The data of the valid boot frames, by their 24-bit address.
    const ByteImage& BootMemory() const { return bootMemory_; }

private:
    void Process();
    void AddStray(uint8_t byte, uint32_t baud);
    void Drop(std::size_t count);
    std::vector<uint8_t> Take(std::size_t count) const;
    // A valid frame as the target takes it: a command starts the erase, a data frame that comes
    // during it is refused.
    void TakeBusFrame(LineBusFrame& frame);

    // Bytes not yet decoded, from head_ on, and the rate each went out at.
    std::vector<uint8_t> pending_;
    std::vector<uint32_t> pendingBaud_;
    std::size_t head_ = 0;
    // The last malformed entry is a run of stray bytes that further strays extend.
    bool strayOpen_ = false;
    LineLeadIn leadIn_;
    double eraseTime_ = 0;
    double now_ = 0;        // when the bytes being decoded arrived
    bool erasing_ = false;  // a command frame has come: data waits for the erase
    double commandAt_ = 0;  // when the last command frame arrived

    std::vector<LineBusFrame> busFrames_;
    std::vector<LineBootFrame> bootFrames_;
    std::vector<LineMalformed> malformed_;
    uint32_t breaks_ = 0;
    uint64_t zeroFiller_ = 0;
    std::map<uint16_t, ByteImage> memories_;
    ByteImage bootMemory_;
};
