// The utility's picture (a chip struck by a lightning arrow), as the Linux window draws it
// (platform/engine/chip_shape.h), in GDI's shapes: beside the file choice, and as the windows' icon.
#pragma once

#include <windows.h>

// Centred in r, as large as fits, on `ground`.
void DrawChipPicture(HDC dc, RECT r, COLORREF ground);
// The picture as an icon of size x size pixels; nullptr when it cannot be made.
HICON ChipIcon(int size);
