// A memory the simulated target fills from the frames it accepts: grows as far as it is written,
// and reads 0xFF (erased flash) where nothing was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteImage {
    std::vector<uint8_t> bytes;
    uint64_t bytesWritten = 0;  // counting rewrites of the same place

    void Write(uint32_t at, const uint8_t* data, std::size_t size) {
        if (size == 0) return;
        if (bytes.size() < at + size) bytes.resize(at + size, 0xFF);
        for (std::size_t i = 0; i < size; ++i) bytes[at + i] = data[i];
        bytesWritten += size;
    }
};
