#include "programs/window/transfer_watch.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>

#include <cstdio>
#include <mutex>

#include "app/message_tables.h"
#include "platform/engine/clock.h"
#include "programs/window/device_line.h"
#include "app/message_fill.h"
#include "programs/window/status_banner.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

// While a transfer runs the banner and the rate follow it a few times a second; while idle the
// device is looked at every few seconds, which keeps an idle window's cost negligible.
constexpr int TICK_MS = 250;
constexpr int IDLE_TICKS_PER_DEVICE_LOOK = 12;

std::mutex watchMutex;
TransferWatch* watch = nullptr;  // the live watch, for the worker's end-of-upgrade message

// The image the run sends: the loaded one, which only this thread changes (the worker's copy is
// being taken meanwhile).
uint32_t LoadedImageLength() {
    std::lock_guard lock(firmwareImageMutex);
    return firmwareImage.length;
}

QString Row(MessageRow row) { return QString::fromUtf8(Message(row)); }

// "12.3 KiB" / "1.2 MiB": the unit the rate reads best in.
std::string Amount(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    return text;
}

}  // namespace

TransferWatch::TransferWatch(QObject* parent, StatusBanner* banner, QLabel* pace, QProgressBar* progress,
                             DeviceLine* device)
    : QObject(parent), banner_(banner), pace_(pace), progress_(progress), device_(device) {
    banner_->Show(StatusBanner::Tone::Neutral, Row(M046));
    connect(progress_, &QProgressBar::valueChanged, this, &TransferWatch::ShowPace);
    connect(&timer_, &QTimer::timeout, this, &TransferWatch::Tick);
    timer_.start(TICK_MS);
    device_->Refresh();
    std::lock_guard lock(watchMutex);
    watch = this;
}

TransferWatch::~TransferWatch() {
    std::lock_guard lock(watchMutex);
    if (watch == this) watch = nullptr;
}

void TransferWatch::UpgradeEnded(const UpgradeOutcome& outcome) {
    std::lock_guard lock(watchMutex);
    if (watch == nullptr) return;
    // Queued behind the log texts the worker wrote before, which the engine also posts.
    QMetaObject::invokeMethod(watch, [target = QPointer<TransferWatch>(watch), outcome] {
        if (target) target->ShowEnded(outcome);
    }, Qt::QueuedConnection);
}

void TransferWatch::ShowClosing() {
    closing_ = true;
    banner_->Show(StatusBanner::Tone::Working, Row(M055));
}

void TransferWatch::RefreshDevice() {
    if (!UpgradeUnderway()) device_->Refresh();
}

void TransferWatch::Tick() {
    if (closing_) return;
    if (UpgradeUnderway()) {
        if (!running_) {
            running_ = true;
            shownPhase_ = -1;
            transferPace_ = TransferPace{};
            transferPace_.total = LoadedImageLength();
            pace_->clear();
            device_->ShowInUse();
        }
        ShowPhase();
        return;
    }
    // Ended: the verdict comes from the worker's message; until then nothing else is looked at.
    if (running_) return;
    if (++idleTicks_ >= IDLE_TICKS_PER_DEVICE_LOOK) {
        idleTicks_ = 0;
        device_->Refresh();
    }
}

void TransferWatch::ShowPhase() {
    const int phase = upgradeState.phase.load();
    if (phase == shownPhase_) return;
    shownPhase_ = phase;
    MessageRow row = M047;  // picked up, the device being opened
    switch (phase) {
        case PHASE_WAITING: row = M048; break;
        case PHASE_SENDING: row = M049; break;
        case PHASE_PAUSE: row = M050; break;
        case PHASE_DRAINING: row = M051; break;
        default: break;
    }
    banner_->Show(StatusBanner::Tone::Working, Row(row));
}

void TransferWatch::ShowPace(int percent) {
    if (!running_ || closing_) return;
    NoteTransferProgress(transferPace_, percent, ClockNow());
    if (transferPace_.rate <= 0) {
        pace_->clear();
        return;
    }
    pace_->setText(QString::fromStdString(
        FillMessage(Message(M052), {{"rate", Amount(transferPace_.rate)},
                                    {"left", MinutesSeconds(TransferSecondsLeft(transferPace_))}})));
}

void TransferWatch::ShowEnded(const UpgradeOutcome& outcome) {
    running_ = false;
    idleTicks_ = 0;
    pace_->clear();
    if (closing_) return;
    banner_->Show(Succeeded(outcome) ? StatusBanner::Tone::Success : StatusBanner::Tone::Failure,
                  QString::fromStdString(VerdictText(outcome)));
    device_->ShowEnded(outcome);
}
