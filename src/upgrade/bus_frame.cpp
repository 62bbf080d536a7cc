/*
 * Builds command and data frames for the bus in a caller's buffer. Both builders follow one path
 * through FrameWriter: Open writes the header, PutStuffed takes each payload byte, and Close adds
 * the end and the checksum. The order matters because the sum accumulates as bytes are written.
 */
#include "upgrade/bus_frame.h"

#include "upgrade/checksums.h"

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t DLE = 0x10;

// Writes one frame front to back; the running sum covers what the device checks.
struct FrameWriter {
    // Not owned and not bounds-checked: the caller provides room for the worst case.
    uint8_t* out;
    size_t index = 0;
    uint8_t sum = 0;

    void Put(uint8_t byte) { out[index++] = byte; }
    void PutSummed(uint8_t byte) {
        Put(byte);
        sum = static_cast<uint8_t>(sum + byte);
    }
    void PutStuffed(uint8_t byte) {
        // The DLE goes through PutSummed too, so a payload byte 0x02 adds 0x10 + 0x02 = 0x12 to
        // the sum.
        if (NeedsDle(byte)) PutSummed(DLE);
        PutSummed(byte);
    }

    void Open(uint8_t command, uint8_t address1, uint8_t address2, uint8_t param1, uint8_t param2,
              BusPreamble preamble) {
        if (preamble == BusPreamble::TenZeros)
            for (size_t i = 0; i < kBusPreambleLength; ++i) Put(0x00);
        Put('3');
        Put('T');
        Put('E');
        Put(static_cast<uint8_t>(0xC0 + command));
        Put(address1);
        Put(address2);
        Put(STX);
        PutSummed(param1);
        PutSummed(param2);
        // The command travels twice: command 10 is 0xCA in the unsummed header and "A" here.
        PutSummed(HexDigit(command));
    }

    size_t Close() {
        // ETX bypasses the stuffing, since a DLE ahead of it would mark it as payload.
        PutSummed(ETX);
        Put(sum);
        return index;
    }
};

}  // namespace

size_t BuildBusCommandFrame(uint8_t command, uint8_t address1, uint8_t address2, uint8_t param1, uint8_t param2,
                            const uint8_t* payload, uint8_t payloadLength, uint8_t* out, BusPreamble preamble) {
    FrameWriter frame{out};
    frame.Open(command, address1, address2, param1, param2, preamble);
    for (size_t i = 0; i < payloadLength; ++i) frame.PutStuffed(payload[i]);
    return frame.Close();
}

// The position fields are stuffed like image bytes: position 512 with count 96 goes out as 0x00,
// 0x10 0x02, 0x60, 0x00.
size_t BuildBusDataFrame(const SegmentDescriptor& segment, uint32_t position, const uint8_t* source, uint8_t* out,
                         uint8_t count, BusPreamble preamble) {
    FrameWriter frame{out};
    frame.Open(BUSCMD_DATA, segment.address1, segment.address2, 0, 0, preamble);
    // The count sits between the middle and the high byte of the position: the device's order.
    frame.PutStuffed(static_cast<uint8_t>(position));
    frame.PutStuffed(static_cast<uint8_t>(position >> 8));
    frame.PutStuffed(count);
    frame.PutStuffed(static_cast<uint8_t>(position >> 16));
    const uint8_t* data = source + position;
    for (size_t i = 0; i < count; ++i) frame.PutStuffed(data[i]);
    return frame.Close();
}
