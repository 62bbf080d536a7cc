// The mailbox between the window (or the terminal front end) and the upgrade worker. Each field is
// one atomic word. command and abortRequest are written by both sides: the front end posts a
// command only while it is 0 and raises the abort request; the worker clears each where it is done
// with it. stopRequest and phase are written by one side only.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint8_t CMD_REPROG = 37;    // '%'
constexpr uint8_t CMD_APPLCODE = 41;  // ')'

// What a running upgrade is doing, for front ends that show more than the percentage (a 6 s pause
// or the wait for the device must not look like a frozen transfer).
enum UpgradePhase : int { PHASE_IDLE = 0, PHASE_WAITING, PHASE_SENDING, PHASE_PAUSE, PHASE_DRAINING };

struct UpgradeState {
    std::atomic<uint8_t> command{0};    // set by PostCommand only while 0, cleared by the worker
    std::atomic<int> abortRequest{0};   // raised by Abort, cleared where a procedure honours it
    std::atomic<int> stopRequest{0};    // raised once when the window has closed
    std::atomic<int> result{0};         // failure class of the running upgrade, 0 when none
    std::atomic<int> phase{PHASE_IDLE};  // written by the worker only
};

extern UpgradeState upgradeState;

// Wakes the idle worker at once: call after posting a command or raising the stop request.
void WakeUpgradeWorker();
// The idle worker sleeps here between passes: until woken, or `seconds` at most.
void WaitForUpgradeWorkerWake(double seconds);
