// The copy of the loaded image that an upgrade sends. Taken when the worker picks up a command, so
// loading another file while a transfer runs cannot change what goes to the device.
#pragma once

#include <mutex>

#include "upgrade/firmware_image.h"

extern FirmwareImage sendImage;
// Held by whoever writes firmwareImage and by the snapshot, so a copy is never of a half-loaded file.
extern std::mutex firmwareImageMutex;

void TakeImageSnapshot();
