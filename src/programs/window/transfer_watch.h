// Follows the upgrade on the window's thread, from the transfer view's events: the banner says
// what it is doing (connecting, waiting for the device, sending, pausing, reading the closing
// messages), the rate and time left stand beside the progress bar, and the verdict replaces them
// when it ends. While idle it looks at the device every few seconds.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "upgrade/transfer_pace.h"
#include "upgrade/transfer_view.h"

class DeviceLine;
class QLabel;
class StatusBanner;

class TransferWatch final : public QObject {
public:
    TransferWatch(QObject* parent, StatusBanner* banner, QLabel* pace, DeviceLine* device);
    ~TransferWatch() override;

    // Any thread (the worker's): runs `show` on the window's thread with the live watch, in order
    // with the log texts written before it (the engine queues those the same way).
    static void Post(std::function<void(TransferWatch&)> show);

    void ShowStarted(uint32_t imageLength);
    void ShowPhase(UpgradePhase phase);
    void ShowProgress(uint32_t position, uint32_t total);
    void ShowEnded(const TransferOutcome& outcome);
    // The window is closing after the running upgrade stops: that is all the banner says now.
    void ShowClosing();
    bool Closing() const { return closing_; }
    // A device change or a plug-in: look now.
    void RefreshDevice();

private:
    void Tick();

    StatusBanner* banner_;
    QLabel* pace_;
    DeviceLine* device_;
    QTimer timer_;
    bool running_ = false;
    bool closing_ = false;
    int idleTicks_ = 0;
    TransferPace transferPace_;
};

// The transfer view's events the watch shows, from any thread (the worker's).
namespace watched_transfer {
void Started(const TransferStart& start);
void Phase(UpgradePhase phase);
void Progress(uint32_t position, uint32_t total);
void Ended(const TransferOutcome& outcome);
}  // namespace watched_transfer
