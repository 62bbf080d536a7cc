// The two upgrade procedures the worker runs for a posted command, on the copy of the loaded image
// taken when it was picked up. Each tells the view what happens and returns the image bytes that
// went out; the failure class is left in upgradeState.
#pragma once

#include <cstdint>

#include "upgrade/transfer_view.h"

// A segmented image over the device's bus.
uint32_t RunSegmentUpgrade(TransferView& view);
// How long the direct procedure waits for the device's transfer request, in seconds (60). A
// station waiting for the next unit to be put in raises it to kNoRequestLimit; the abort request
// still ends the wait.
extern float directRequestTimeout;
constexpr float kNoRequestLimit = 1e9f;
// A ".zal" image by XMODEM-CRC.
uint32_t RunDirectUpgrade(TransferView& view);
