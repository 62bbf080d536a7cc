// Follows the upgrade from the window's thread: the banner says what it is doing (connecting,
// waiting for the device, sending, pausing, reading the closing messages), the rate and time left
// stand beside the progress bar, and the verdict replaces them when it ends. While idle it looks
// at the device every few seconds.
#pragma once

#include <QObject>
#include <QTimer>

#include "programs/window/upgrade_outcome.h"
#include "upgrade/transfer_pace.h"

class DeviceLine;
class QLabel;
class QProgressBar;
class StatusBanner;

class TransferWatch final : public QObject {
public:
    TransferWatch(QObject* parent, StatusBanner* banner, QLabel* pace, QProgressBar* progress, DeviceLine* device);
    ~TransferWatch() override;

    // Any thread (the worker's, once an upgrade has ended): the verdict reaches the window's thread
    // in order with the log texts written before it.
    static void UpgradeEnded(const UpgradeOutcome& outcome);
    // The window is closing after the running upgrade stops: that is all the banner says now.
    void ShowClosing();
    bool Closing() const { return closing_; }
    // A device change or a plug-in: look now.
    void RefreshDevice();

private:
    void Tick();
    void ShowEnded(const UpgradeOutcome& outcome);
    void ShowPhase();
    void ShowPace(int percent);

    StatusBanner* banner_;
    QLabel* pace_;
    QProgressBar* progress_;
    DeviceLine* device_;
    QTimer timer_;
    bool running_ = false;
    bool closing_ = false;
    int shownPhase_ = -1;
    int idleTicks_ = 0;
    TransferPace transferPace_;
};
