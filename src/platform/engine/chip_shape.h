// The chip picture beside the file choice (the converter with a lightning arrow into it), in a
// unit square, for every engine that draws it: Qt paints it with gradients, Win32 with its plain
// colours.
#pragma once

namespace chip_shape {

constexpr double kBody0 = 0.22, kBody1 = 0.78;  // the body's square
constexpr double kCorner = 0.05;                // its rounded corners
constexpr double kPinLength = 0.12, kPinWidth = 0.05;
constexpr int kPinsPerSide = 5;
// The centre of pin i (0 to kPinsPerSide - 1) along a side.
constexpr double PinCentre(int i) { return kBody0 + 0.08 + i * (kBody1 - kBody0 - 0.16) / (kPinsPerSide - 1); }
constexpr double kMarkX = kBody0 + 0.08, kMarkY = kBody0 + 0.08, kMarkRadius = 0.028;  // pin 1
// The arrow, from the upper right down into the chip.
constexpr double kBolt[][2] = {{0.60, 0.04}, {0.31, 0.53}, {0.48, 0.53}, {0.37, 0.96},
                               {0.74, 0.42}, {0.56, 0.42}, {0.72, 0.04}};
constexpr int kBoltPoints = 7;
constexpr double kBoltOutline = 0.018, kBodyOutline = 0.012;

// Colours as 0xRRGGBB; the bodies and the arrow shade from the first to the second, top to bottom.
constexpr unsigned kPins = 0xb8bec6;
constexpr unsigned kBodyTop = 0x444b56, kBodyBottom = 0x1c1f25, kBodyEdge = 0x101216;
constexpr unsigned kMark = 0x808894;
constexpr unsigned kBoltTop = 0xffe84a, kBoltBottom = 0xff9a1a, kBoltEdge = 0xa84a00;

}  // namespace chip_shape
