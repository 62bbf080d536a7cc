// The device line under the controls: which device an upgrade would use (device string, converter,
// serial number) and whether it is ready, not found, not permitted, busy or in use by this upgrade,
// with "Change..." beside it. What it says is decided here; the window shows it (WindowFace).
#pragma once

#include <string>

#include "platform/usb/usb_driver.h"
#include "programs/window/window_face.h"
#include "upgrade/transfer_outcome.h"

class DeviceLineState {
public:
    DeviceLineState(WindowFace& face, std::string device);

    const std::string& Device() const { return device_; }

    // Looks at the device again (only while no upgrade runs): it may have been plugged in or out.
    void Refresh();
    void ShowInUse();
    // After an upgrade: a device that could not be opened says why until it changes; otherwise
    // the line is refreshed.
    void ShowEnded(const TransferOutcome& outcome);
    // The operator chose another device for this session (already selected).
    void UseDevice(const std::string& device);

private:
    enum class State { Ready, NotFound, NoPermission, Unsupported, Busy, OpenFailed, InUse };
    void Show(State state, const DevicePresence& presence, const std::string& reason);

    WindowFace& face_;
    std::string device_;
    DevicePresence lastPresence_;
    bool openFailureShown_ = false;
    DevicePresence presenceAtFailure_;
};
