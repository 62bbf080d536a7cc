// The two upgrade procedures the worker runs for a posted command, on the copy of the loaded image
// taken when it was picked up.
#pragma once

// A segmented image over the device's bus.
void RunSegmentUpgrade();
// A ".zal" image by XMODEM-CRC.
void RunDirectUpgrade();
