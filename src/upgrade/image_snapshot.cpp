#include "upgrade/image_snapshot.h"

#include <cstring>

FirmwareImage sendImage;
std::mutex firmwareImageMutex;

void TakeImageSnapshot() {
    std::lock_guard lock(firmwareImageMutex);
    const uint32_t previous = sendImage.length;
    const uint32_t length = firmwareImage.length;
    std::memcpy(sendImage.bytes, firmwareImage.bytes, length);
    // Beyond the length the copy holds zeros, as the loaded buffer does; only what an earlier,
    // longer copy left there needs clearing.
    if (previous > length) std::memset(sendImage.bytes + length, 0, previous - length);
    sendImage.length = length;
    sendImage.kind = firmwareImage.kind;
    sendImage.loaded = firmwareImage.loaded;
    std::memcpy(sendImage.path, firmwareImage.path, sizeof sendImage.path);
}
