// What the window front end adds around the panels: the device line, the banner with the phase and
// the verdict, the rate and time left beside the progress bar, the question before closing during
// an upgrade, and a firmware file given on the command line. Decided here once for every window;
// the window shows it through its WindowFace and calls in on its own events.
#pragma once

#include <optional>
#include <string>

#include "programs/window/device_line.h"
#include "programs/window/transfer_watch.h"
#include "programs/window/window_face.h"
#include "programs/window/window_shell.h"

// Made, used and ended on the window's thread, once the main panel is up; the face must outlive
// it. While it lives it shows the upgrades the watched_transfer functions report.
class WindowAdditions {
public:
    WindowAdditions(WindowFace& face, WindowAdditionsSetup setup);
    WindowAdditions(const WindowAdditions&) = delete;
    WindowAdditions& operator=(const WindowAdditions&) = delete;

    // Every kWindowTickMs (transfer_watch.h).
    void Tick();
    // The Change... button: lets the operator pick another device while no upgrade runs, and
    // selects it for this session.
    void ChangeDevice();
    // For the engine's close guard: false keeps the panel open. Closing the main panel while an
    // upgrade runs asks first; aborting and closing then says so on the banner.
    bool CloseAllowed(int panel);
    // Loads the firmware file given on the command line as Browse... loads a chosen one (popups,
    // file box, comment and send buttons), the name taken as given, as zal-flash takes it: a
    // refused file says why. The first when more were given (said on standard error). Nothing
    // after the first call.
    void LoadFileGiven();

private:
    WindowFace& face_;
    WindowAdditionsSetup setup_;
    DeviceLineState device_;
    TransferWatch watch_;
};
