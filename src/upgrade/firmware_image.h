// The loaded firmware file, and the copy of it that an upgrade sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/engine/engine.h"

constexpr uint32_t IMAGE_CAPACITY = 16777216;  // 16 MiB
// Zeros past the capacity, so a last block or frame of a 16 MiB image reads zeros, not beyond.
constexpr uint32_t IMAGE_SPARE = 256;

constexpr int IMAGE_KIND_SEGMENTED = 0;
constexpr int IMAGE_KIND_DIRECT = 1;

// The longest path an image keeps: the field holds it and its terminator.
constexpr size_t FIRMWARE_PATH_MAX_LENGTH = MAX_PATHNAME_LEN;

struct FirmwareImage {
    uint8_t bytes[IMAGE_CAPACITY + IMAGE_SPARE];
    uint32_t length;
    char path[FIRMWARE_PATH_MAX_LENGTH + 1];
    int kind;    // IMAGE_KIND_SEGMENTED or IMAGE_KIND_DIRECT
    int loaded;  // 1 when the last load that reached the file succeeded
};

// Written by Browse... on the window's thread.
extern FirmwareImage firmwareImage;
