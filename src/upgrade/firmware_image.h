// The loaded firmware file, and the copy of it that an upgrade sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/engine/engine.h"

constexpr uint32_t kImageCapacity = 16777216;  // 16 MiB
// Zeros past the capacity, so a last block or frame of a 16 MiB image reads zeros, not beyond.
constexpr uint32_t kImageSpare = 256;

constexpr int kImageKindSegmented = 0;
constexpr int kImageKindDirect = 1;

// The longest path an image keeps: the field holds it and its terminator.
constexpr size_t kFirmwarePathMaxLength = MAX_PATHNAME_LEN;

struct FirmwareImage {
    uint8_t bytes[kImageCapacity + kImageSpare];
    uint32_t length;
    char path[kFirmwarePathMaxLength + 1];
    int kind;    // kImageKindSegmented or kImageKindDirect
    int loaded;  // 1 when the last load that reached the file succeeded
};

// Written by Browse... on the window's thread.
extern FirmwareImage firmwareImage;
