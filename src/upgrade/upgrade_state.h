// The mailbox between the window (or the terminal front end) and the upgrade worker. Each field is
// one atomic word. command and abortRequest are written by both sides: the front end posts a
// command only while it is 0 and raises the abort request; the worker clears each where it is done
// with it. stopRequest is written by the front end only; result, phase, failedPhase and
// abortHonoured by the worker only. What a front end shows comes from the transfer view's events;
// these fields are the procedures' own record of the run.
#pragma once

#include <atomic>
#include <cstdint>

#include "upgrade/transfer_outcome.h"

constexpr uint8_t CMD_REPROG = 37;    // '%'
constexpr uint8_t CMD_APPLCODE = 41;  // ')'

// What a running upgrade is doing, for front ends that show more than the percentage (a 6 s pause
// or the wait for the device must not look like a frozen transfer). Told through the transfer
// view's Phase event.
enum UpgradePhase : int { PHASE_IDLE = 0, PHASE_WAITING, PHASE_SENDING, PHASE_PAUSE, PHASE_DRAINING };

struct UpgradeState {
    std::atomic<uint8_t> command{0};     // set by PostCommand only while 0, cleared by the worker
    std::atomic<int> abortRequest{0};    // raised by Abort, cleared where a procedure honours it
    std::atomic<int> stopRequest{0};     // raised once when the window has closed
    std::atomic<int> result{0};          // FailureClass of the running upgrade, 0 when none
    std::atomic<int> phase{PHASE_IDLE};  // written by the worker only
    // What a front end tells the operator once a run has ended: the phase in which it first failed
    // (the same class can mean "never asked" or "refused"), and whether it gave anything up at the
    // operator's request. Written by the worker only; both start afresh with each run.
    std::atomic<int> failedPhase{PHASE_IDLE};
    std::atomic<int> abortHonoured{0};
};

extern UpgradeState upgradeState;

// Sets the running upgrade's failure class; the first failure of a run also keeps the phase it
// happened in. 0 starts the run's outcome afresh.
void SetUpgradeResult(FailureClass failureClass);
// The worker has honoured the abort request: clears it and notes it for the run's outcome.
void NoteAbortHonoured();

// Wakes the idle worker at once: call after posting a command or raising the stop request.
void WakeUpgradeWorker();
// The idle worker sleeps here between passes: until woken, or `seconds` at most.
void WaitForUpgradeWorkerWake(double seconds);
