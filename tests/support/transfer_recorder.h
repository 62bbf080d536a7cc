// A transfer view that writes down what it is told: the events in order (progress and received
// text counted apart, so a sequence reads as the procedure's steps), and the outcome.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/transfer_view.h"

// Turns the calls a transfer makes on its view into plain data that a test can compare. Starts,
// notes, phases and button states go through Add as short texts in order of arrival, while
// Progress and Received update counters, last values and one joined text without leaving an event.
// One mutex guards these fields, so the calls may come from another thread than the test's. Reset
// returns a recorder to its initial state for another transfer.
class TransferRecorder final : public TransferView {
public:
    void Started(const TransferStart& start) override { Add(start.direct ? "started direct" : "started segmented"); }
    void StartLog(TransferNote note) override { Add("log " + NoteName(note)); }
    // The fields are dropped: events tell which note came, not the values it carried.
    void Note(TransferNote note, const NoteFields&) override { Add("note " + NoteName(note)); }
    void Received(const char* text) override {
        std::lock_guard lock(mutex_);
        // Pieces are joined without a separator, so how the text was cut into calls leaves no
        // trace.
        received += text;
    }
    void ShowTransferDisplay(bool shown) override { Add(shown ? "display shown" : "display hidden"); }
    void Progress(uint32_t position, uint32_t total, uint32_t overall, bool displayStep) override {
        std::lock_guard lock(mutex_);
        ++progressEvents;
        if (displayStep) ++displaySteps;
        // Grows on each call, display step or not, so its size keeps pace with progressEvents.
        overallSeen.push_back(overall);
        lastPosition = position;
        lastTotal = total;
        lastOverall = overall;
    }
    void Phase(UpgradePhase phase) override { Add(std::string("phase ") + PhaseName(phase)); }
    void AbortUsable(bool usable) override { Add(usable ? "abort usable" : "abort dimmed"); }
    void SendButtonsUsable(bool usable) override { Add(usable ? "send usable" : "send dimmed"); }
    void Ended(const TransferOutcome& o) override {
        // Add locks mutex_ itself and std::mutex is not recursive, so this call has to come before
        // the lock below. The outcome therefore appears just after the event: a thread that wants
        // the result waits for outcome to hold a value.
        Add("ended");
        std::lock_guard lock(mutex_);
        outcome = o;
    }

    void Reset() {
        std::lock_guard lock(mutex_);
        events.clear();
        received.clear();
        progressEvents = 0;
        displaySteps = 0;
        overallSeen.clear();
        lastPosition = lastTotal = lastOverall = 0;
        outcome.reset();
    }

    static const char* PhaseName(UpgradePhase phase) {
        switch (phase) {
        case PHASE_IDLE: return "idle";
        case PHASE_WAITING: return "waiting";
        case PHASE_SENDING: return "sending";
        case PHASE_PAUSE: return "pause";
        case PHASE_DRAINING: return "draining";
        }
        // The switch has no default, so a compiler can warn of an enumerator without a case.
        return "?";
    }
    static std::string NoteName(TransferNote note) {
        switch (note) {
        case TransferNote::PowerUpRequest: return "power-up";
        case TransferNote::DirectSucceeded: return "direct-succeeded";
        case TransferNote::DirectFailed: return "direct-failed";
        case TransferNote::SegmentedHeading: return "segmented-heading";
        case TransferNote::DataPhaseStarting: return "data-phase";
        case TransferNote::SegmentsSent: return "segments-sent";
        case TransferNote::WholeImageSent: return "whole-image-sent";
        case TransferNote::SegmentedFailed: return "segmented-failed";
        case TransferNote::SegmentSkippedEmpty: return "skipped-empty";
        case TransferNote::SegmentSkippedOtherUnit: return "skipped-other-unit";
        case TransferNote::SegmentDamagedSum: return "damaged-sum";
        case TransferNote::SegmentOutsideImage: return "outside-image";
        case TransferNote::NoSegmentToSend: return "no-segment";
        case TransferNote::SegmentsEndBeforeImage: return "segments-end-before-image";
        case TransferNote::PinsLeftChanged: return "pins-left-changed";
        case TransferNote::PinsAwaitReplug: return "pins-await-replug";
        case TransferNote::PinsUnconfirmed: return "pins-unconfirmed";
        }
        return "?";
    }

    // Public, so that a test can hold it while reading the fields during a running transfer.
    mutable std::mutex mutex_;
    std::vector<std::string> events;
    std::string received;
    int progressEvents = 0;
    int displaySteps = 0;
    std::vector<uint32_t> overallSeen;  // overall of every progress event, in order
    uint32_t lastPosition = 0, lastTotal = 0, lastOverall = 0;
    // Empty until Ended is called, and again after Reset.
    std::optional<TransferOutcome> outcome;

private:
    void Add(std::string event) {
        std::lock_guard lock(mutex_);
        events.push_back(std::move(event));
    }
};
