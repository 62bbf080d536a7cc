#include "programs/window/transfer_watch.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include <cstdio>
#include <mutex>

#include "app/message_tables.h"
#include "platform/engine/clock.h"
#include "programs/window/device_line.h"
#include "app/message_fill.h"
#include "programs/window/status_banner.h"
#include "programs/window/verdict_text.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

// While a transfer runs the banner and the rate follow it a few times a second; while idle the
// device is looked at every few seconds, which keeps an idle window's cost negligible.
constexpr int TICK_MS = 250;
constexpr int IDLE_TICKS_PER_DEVICE_LOOK = 12;

std::mutex watchMutex;
TransferWatch* watch = nullptr;  // the live watch, for the worker's end-of-upgrade message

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

TransferWatch::TransferWatch(QObject* parent, StatusBanner* banner, QLabel* pace, DeviceLine* device)
    : QObject(parent), banner_(banner), pace_(pace), device_(device) {
    banner_->Show(StatusBanner::Tone::Neutral, Row(M046));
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

void TransferWatch::Post(std::function<void(TransferWatch&)> show) {
    std::lock_guard lock(watchMutex);
    if (watch == nullptr) return;
    QMetaObject::invokeMethod(watch, [target = QPointer<TransferWatch>(watch), show = std::move(show)] {
        if (target) show(*target);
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
    if (closing_ || running_) return;
    if (++idleTicks_ >= IDLE_TICKS_PER_DEVICE_LOOK) {
        idleTicks_ = 0;
        device_->Refresh();
    }
}

void TransferWatch::ShowStarted(uint32_t imageLength) {
    running_ = true;
    transferPace_ = TransferPace{};
    transferPace_.total = imageLength;
    pace_->clear();
    device_->ShowInUse();
    if (!closing_) banner_->Show(StatusBanner::Tone::Working, Row(M047));  // the device being opened
}

void TransferWatch::ShowPhase(UpgradePhase phase) {
    if (closing_) return;
    MessageRow row = M047;
    switch (phase) {
        case PHASE_WAITING: row = M048; break;
        case PHASE_SENDING: row = M049; break;
        case PHASE_PAUSE: row = M050; break;
        case PHASE_DRAINING: row = M051; break;
        default: break;
    }
    banner_->Show(StatusBanner::Tone::Working, Row(row));
}

void TransferWatch::ShowProgress(uint32_t position, uint32_t total) {
    if (!running_ || closing_ || total == 0) return;
    NoteTransferProgress(transferPace_, ProgressPercent(position, total), ClockNow());
    if (transferPace_.rate <= 0) {
        pace_->clear();
        return;
    }
    pace_->setText(QString::fromStdString(
        FillMessage(Message(M052), {{"rate", Amount(transferPace_.rate)},
                                    {"left", MinutesSeconds(TransferSecondsLeft(transferPace_))}})));
}

void TransferWatch::ShowEnded(const TransferOutcome& outcome) {
    running_ = false;
    idleTicks_ = 0;
    pace_->clear();
    if (closing_) return;
    banner_->Show(VerdictOf(outcome) == Verdict::Upgraded ? StatusBanner::Tone::Success : StatusBanner::Tone::Failure,
                  QString::fromStdString(VerdictText(outcome)));
    device_->ShowEnded(outcome);
}

void watched_transfer::Started(const TransferStart& start) {
    TransferWatch::Post([length = start.imageLength](TransferWatch& watch) { watch.ShowStarted(length); });
}

void watched_transfer::Phase(UpgradePhase phase) {
    TransferWatch::Post([phase](TransferWatch& watch) { watch.ShowPhase(phase); });
}

void watched_transfer::Progress(uint32_t position, uint32_t total) {
    TransferWatch::Post([position, total](TransferWatch& watch) { watch.ShowProgress(position, total); });
}

void watched_transfer::Ended(const TransferOutcome& outcome) {
    TransferWatch::Post([outcome](TransferWatch& watch) { watch.ShowEnded(outcome); });
}
