// Follows the upgrade on the window's thread, from the transfer view's events: the banner says
// what it is doing (connecting, waiting for the device, sending, pausing, reading the closing
// messages), the rate and time left stand beside the progress bar, and the verdict replaces them
// when it ends. While idle it looks at the device every few seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "programs/window/device_line.h"
#include "programs/window/window_face.h"
#include "upgrade/transfer_pace.h"
#include "upgrade/transfer_view.h"

// How often the window calls Tick: the banner and the rate follow a transfer a few times a second.
constexpr int kWindowTickMs = 250;

// One at a time, made and ended on the window's thread: the live one takes the events the
// watched_transfer functions post. face and device must outlive it.
class TransferWatch {
public:
    TransferWatch(WindowFace& face, DeviceLineState& device);
    ~TransferWatch();
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    void ShowStarted(uint32_t imageLength);
    void ShowPhase(UpgradePhase phase);
    void ShowProgress(uint32_t position, uint32_t total);
    void ShowEnded(const TransferOutcome& outcome);
    // The window is closing after the running upgrade stops: that is all the banner says now.
    void ShowClosing();
    bool Closing() const { return closing_; }
    // A device change or a plug-in: look now.
    void RefreshDevice();
    // A load (Browse..., or the file given at start) since the last look: while idle the banner
    // says again what can be done, naming the image that is loaded. Called by Tick too.
    void FollowImage();
    // On the window's thread: the history could not be written after an upgrade.
    void ShowHistoryNotWritten(const std::string& reason);
    // Every kWindowTickMs.
    void Tick();

private:
    friend struct WatchPost;

    WindowFace& face_;
    DeviceLineState& device_;
    // What posted work holds on to: gone with the watch, so work arriving after it does nothing.
    std::shared_ptr<TransferWatch*> self_;
    // The idle banner: what to do next, with the loaded image's name once there is one.
    void ShowIdle();

    bool running_ = false;
    unsigned loadsSeen_ = 0;  // FirmwareLoadsMade() when the banner last followed the image
    bool closing_ = false;
    int idleTicks_ = 0;
    TransferPace transferPace_;
};

// The transfer view's events the live watch shows, from any thread (the worker's): each is posted
// to the window's thread in order with the log texts written before it, and dropped when no watch
// is there to show it.
namespace watched_transfer {
void Started(const TransferStart& start);
void Phase(UpgradePhase phase);
// position: image bytes sent so far. Told for every frame; posted when the percentage moves.
void Progress(uint32_t position, uint32_t total);
void Ended(const TransferOutcome& outcome);
// The upgrade that ended could not be recorded: told in a popup once the window's thread gets to
// it, so the worker never waits for the window.
void HistoryNotWritten(const std::string& reason);
}  // namespace watched_transfer
