// The two upgrade procedures the worker runs for a posted command, on the copy of the loaded image
// taken when it was picked up. Each tells the view what happens and returns the image bytes that
// went out; the failure class is left in upgradeState.
#pragma once

#include <cstdint>

#include "upgrade/transfer_view.h"

// A segmented image over the device's bus.
uint32_t RunSegmentUpgrade(TransferView& view);
// A ".zal" image by XMODEM-CRC.
uint32_t RunDirectUpgrade(TransferView& view);
