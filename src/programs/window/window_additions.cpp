/*
 * Connects the window's events to the device line and the transfer watch: ticks and close requests
 * go to the watch, while a device change or a file load acts first and then has the watch catch
 * up.
 */
#include "programs/window/window_additions.h"

#include <cstdio>
#include <utility>

#include "app/firmware_file.h"
#include "platform/engine/engine.h"
#include "platform/usb/usb_driver.h"
#include "programs/window/close_question.h"
#include "upgrade/worker.h"

// Members initialise in the order the class declares them; setup_ must stay ahead of device_, and
// device_ ahead of watch_.
WindowAdditions::WindowAdditions(WindowFace& face, WindowAdditionsSetup setup)
    : face_(face), setup_(std::move(setup)), device_(face, setup_.device), watch_(face, device_) {}

void WindowAdditions::Tick() { watch_.Tick(); }

void WindowAdditions::ChangeDevice() {
    if (UpgradeUnderway()) return;
    const std::optional<std::string> choice = face_.ChooseDevice(device_.Device());
    // The choice waited for the operator: look again before changing the device under an upgrade.
    if (!choice || UpgradeUnderway()) return;
    std::string error;
    // A refused device ends here, before the device line or the deviceChosen callback hears of it.
    if (UsbSelectDevice(*choice, &error) != 0) {
        MessagePopup("USB", error.c_str());
        return;
    }
    device_.UseDevice(*choice);
    if (setup_.deviceChosen) setup_.deviceChosen(*choice);
    watch_.RefreshDevice();
}

bool WindowAdditions::CloseAllowed(int panel) {
    return AskBeforeClosing(panel, watch_.Closing(), [this] { watch_.ShowClosing(); });
}

void WindowAdditions::LoadFileGiven() {
    if (setup_.filesGiven.empty()) return;
    if (setup_.filesGiven.size() > 1)
        std::fprintf(stderr, "zal-upgrade: one firmware file at a time; only %s is loaded\n",
                     setup_.filesGiven.front().c_str());
    const std::string file = std::move(setup_.filesGiven.front());
    // Emptied before loading, so a further call returns at the first check.
    setup_.filesGiven.clear();
    LoadFirmwareFileOnPanel(file.c_str());
    watch_.FollowImage();
}
