#include "programs/flash/flash_run_view.h"

#include <unistd.h>

#include <algorithm>

#include "platform/engine/clock.h"
#include "upgrade/transfer_pace.h"
#include "programs/flash/json_events.h"
#include "programs/flash/standard_output.h"

namespace {

// Until the procedure names its first phase (the converter is being opened), nothing is sent yet:
// a reader such as the station takes "sending" for a unit that has begun.
const char* PhaseName(UpgradePhase phase) {
    switch (phase) {
    case PHASE_IDLE:
    case PHASE_WAITING: return "waiting";
    case PHASE_PAUSE: return "pause";
    case PHASE_DRAINING: return "draining";
    default: return "sending";
    }
}

}  // namespace

FlashRunView::FlashRunView(uint32_t imageLength, bool drawBar, bool json)
    : bar_(imageLength),
      drawBar_(drawBar && !json),
      json_(json),
      logOnTerminal_(isatty(STDOUT_FILENO) != 0),
      total_(imageLength) {}

void FlashRunView::LogText(const std::string& text, LogPlace place) {
    const bool replaces = place == LogPlace::Afresh;
    std::lock_guard lock(mutex_);
    if (replaces) log_.clear();
    log_ += text;
    if (json_) {
        JsonEvent event = NewJsonEvent("log");
        PutJsonText(event, "text", text);
        if (replaces) event["reset"] = true;
        EmitJsonEvent(event);
        return;
    }
    if (bar_.Shown()) bar_.Clear();
    WriteStandardOutput(text);
    // Only where the log and the bar share a terminal does their order on the screen matter.
    if (drawBar_ && logOnTerminal_) DrainStandardOutput(20);
    if (!text.empty()) bar_.LogWritten(text.back() == '\n');
}

void FlashRunView::ShowTransferDisplay(bool shown) {
    std::lock_guard lock(mutex_);
    if (!shown && drawBar_) bar_.Clear();
}

// The bytes sent, to the byte, whatever the positions of the frames; told as often as the
// percentage moves (an event comes for every frame).
void FlashRunView::Progress(uint32_t, uint32_t total, uint32_t overall, bool) {
    if (total == 0) return;
    std::lock_guard lock(mutex_);
    const uint32_t sent = std::min(overall, total);
    const int percent = ProgressPercent(sent, total);
    const bool moved = percent != percent_ || position_ == 0;
    position_ = sent;
    total_ = total;
    percent_ = percent;
    if (!moved) return;
    if (json_) EmitProgress();
    if (drawBar_) bar_.Show(percent_, ClockNow());
}

void FlashRunView::Phase(UpgradePhase phase) {
    std::lock_guard lock(mutex_);
    if (phase == phase_ || phase == PHASE_IDLE) return;
    phase_ = phase;
    if (json_) EmitProgress();
}

void FlashRunView::Ended(const TransferOutcome& outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
}

void FlashRunView::EmitProgress() {
    JsonEvent event = NewJsonEvent("progress");
    event["percent"] = percent_;
    event["bytes"] = position_;
    event["total"] = total_;
    event["phase"] = PhaseName(phase_);
    EmitJsonProgress(event, "");
}

std::string FlashRunView::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::optional<TransferOutcome> FlashRunView::Outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

bool FlashRunView::ClearBar() {
    std::lock_guard lock(mutex_);
    bar_.Clear();
    return bar_.LogMidLine();
}
