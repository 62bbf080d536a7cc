// Where the additions sit on the main panel, in its own logical pixels (it is drawn 640 wide):
// the rate beside the progress display, the device line and the banner in the band above the log.
// They widen with the window.
#pragma once

struct AddedPlace {
    int left, top, width, height;
};

constexpr AddedPlace kPacePlace{384, 186, 240, 20};
constexpr AddedPlace kDevicePlace{16, 222, 608, 36};
constexpr AddedPlace kBannerPlace{16, 262, 608, 36};
constexpr int kDrawnPanelWidth = 640;
