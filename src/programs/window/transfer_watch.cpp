#include "programs/window/transfer_watch.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "app/firmware_file.h"
#include "app/message_fill.h"
#include "app/message_tables.h"
#include "platform/engine/clock.h"
#include "platform/engine/engine.h"
#include "programs/window/verdict_text.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

// While idle the device is looked at every few seconds, which keeps an idle window's cost
// negligible.
constexpr int kIdleTicksPerDeviceLook = 12;

std::mutex watchMutex;
TransferWatch* liveWatch = nullptr;  // the live watch, for the worker's events

// "12.3 KiB" / "1.2 MiB": the unit the rate reads best in.
std::string Amount(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    return text;
}

// The file's own name, without its folders (a Windows path may use either separator; on Linux a
// backslash is part of a name).
std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
    const size_t separator = path.find_last_of("/\\");
#else
    const size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

// Any thread: runs `show` on the window's thread with the live watch, if it is still there then.
// The face is only used while the watch holding it is registered, hence under the lock.
struct WatchPost {
    static void Post(std::function<void(TransferWatch&)> show) {
        std::lock_guard lock(watchMutex);
        if (liveWatch == nullptr) return;
        liveWatch->face_.Post([target = std::weak_ptr<TransferWatch*>(liveWatch->self_), show = std::move(show)] {
            // The watch is ended on this thread too: what is alive here stays alive while it runs.
            if (const std::shared_ptr<TransferWatch*> watch = target.lock()) show(**watch);
        });
    }
};

TransferWatch::TransferWatch(WindowFace& face, DeviceLineState& device)
    : face_(face), device_(device), self_(std::make_shared<TransferWatch*>(this)) {
    loadsSeen_ = FirmwareLoadsMade();
    ShowIdle();
    device_.Refresh();
    std::lock_guard lock(watchMutex);
    liveWatch = this;
}

TransferWatch::~TransferWatch() {
    std::lock_guard lock(watchMutex);
    if (liveWatch == this) liveWatch = nullptr;
}

void TransferWatch::ShowClosing() {
    closing_ = true;
    face_.ShowBanner(BannerTone::Working, Message(M055));
}

void TransferWatch::RefreshDevice() {
    if (!UpgradeUnderway()) device_.Refresh();
}

void TransferWatch::ShowIdle() {
    std::string file;
    {
        std::lock_guard lock(firmwareImageMutex);
        if (firmwareImage.loaded) file = FileNameOf(firmwareImage.path);
    }
    face_.ShowBanner(BannerTone::Neutral, file.empty() ? Message(M046) : FillMessage(Message(M082), {{"file", file}}));
}

void TransferWatch::FollowImage() {
    if (closing_ || running_) return;
    const unsigned loads = FirmwareLoadsMade();
    if (loads == loadsSeen_) return;
    loadsSeen_ = loads;
    ShowIdle();
}

void TransferWatch::ShowHistoryNotWritten(const std::string& reason) {
    MessagePopup(Message(M083), FillMessage(Message(M084), {{"reason", reason}}).c_str());
}

void TransferWatch::Tick() {
    FollowImage();
    if (closing_ || running_) return;
    if (++idleTicks_ >= kIdleTicksPerDeviceLook) {
        idleTicks_ = 0;
        device_.Refresh();
    }
}

void TransferWatch::ShowStarted(uint32_t imageLength) {
    running_ = true;
    transferPace_ = TransferPace{};
    transferPace_.total = imageLength;
    face_.ShowPace("");
    device_.ShowInUse();
    if (!closing_) face_.ShowBanner(BannerTone::Working, Message(M047));  // the device being opened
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
    face_.ShowBanner(BannerTone::Working, Message(row));
}

void TransferWatch::ShowProgress(uint32_t position, uint32_t total) {
    if (!running_ || closing_ || total == 0) return;
    NoteTransferProgress(transferPace_, ProgressPercent(position, total), ClockNow());
    if (transferPace_.rate <= 0) {
        face_.ShowPace("");
        return;
    }
    face_.ShowPace(FillMessage(Message(M052), {{"rate", Amount(transferPace_.rate)},
                                               {"left", MinutesSeconds(TransferSecondsLeft(transferPace_))}}));
}

void TransferWatch::ShowEnded(const TransferOutcome& outcome) {
    running_ = false;
    idleTicks_ = 0;
    // The verdict stands until the next load, also when one was made while the upgrade ran.
    loadsSeen_ = FirmwareLoadsMade();
    face_.ShowPace("");
    if (closing_) return;
    face_.ShowBanner(VerdictOf(outcome) == Verdict::Upgraded ? BannerTone::Success : BannerTone::Failure,
                     VerdictText(outcome));
    device_.ShowEnded(outcome);
}

namespace {

// The percentage last posted for the running transfer: an event comes for every frame, the pace
// beside the bar is posted only when it moves.
std::atomic<int> postedPercent{-1};

}  // namespace

void watched_transfer::Started(const TransferStart& start) {
    postedPercent.store(-1);
    WatchPost::Post([length = start.imageLength](TransferWatch& watch) { watch.ShowStarted(length); });
}

void watched_transfer::Phase(UpgradePhase phase) {
    WatchPost::Post([phase](TransferWatch& watch) { watch.ShowPhase(phase); });
}

void watched_transfer::Progress(uint32_t position, uint32_t total) {
    const int percent = ProgressPercent(position, total);
    if (postedPercent.exchange(percent) == percent) return;
    WatchPost::Post([position, total](TransferWatch& watch) { watch.ShowProgress(position, total); });
}

void watched_transfer::Ended(const TransferOutcome& outcome) {
    WatchPost::Post([outcome](TransferWatch& watch) { watch.ShowEnded(outcome); });
}

void watched_transfer::HistoryNotWritten(const std::string& reason) {
    WatchPost::Post([reason](TransferWatch& watch) { watch.ShowHistoryNotWritten(reason); });
}
