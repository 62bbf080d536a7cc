// The utility's picture (a chip struck by a lightning arrow), as the Linux window draws it
// (platform/engine/chip_shape.h), in GDI's shapes: beside the file choice, and as the windows' icon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Centred in r, as large as fits, on `ground`.
void DrawChipPicture(HDC dc, RECT r, COLORREF ground);
// The picture at size x size pixels, rows top to bottom, each pixel 0xAARRGGBB (transparent
// around it); empty when it cannot be drawn.
std::vector<uint32_t> ChipPixels(int size);
// The picture as an icon of size x size pixels; nullptr when it cannot be made.
HICON ChipIcon(int size);
