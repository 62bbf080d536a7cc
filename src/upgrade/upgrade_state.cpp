/*
 * Holds the record of the running upgrade and the wake signal that cuts an idle worker's sleep
 * short.
 */
#include "upgrade/upgrade_state.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

UpgradeState upgradeState;

void SetUpgradeResult(FailureClass failureClass) {
    if (failureClass == FailureClass::None) {
        upgradeState.failedPhase.store(PHASE_IDLE);
        upgradeState.abortHonoured.store(0);
    } else if (upgradeState.result.load() == 0) {
        // A second failure finds result nonzero, so it replaces the class but leaves the phase of
        // the first.
        upgradeState.failedPhase.store(upgradeState.phase.load());
    }
    upgradeState.result.store(static_cast<int>(failureClass));
}

void NoteAbortHonoured() {
    upgradeState.abortRequest.store(0);
    upgradeState.abortHonoured.store(1);
}

namespace {

std::mutex wakeMutex;
std::condition_variable wakeCondition;
// Remembers a wake that comes before the worker waits, which a bare notify would lose.
bool wakePending = false;

}  // namespace

void WakeUpgradeWorker() {
    {
        std::lock_guard lock(wakeMutex);
        wakePending = true;
    }
    wakeCondition.notify_all();
}

void WaitForUpgradeWorkerWake(double seconds) {
    std::unique_lock lock(wakeMutex);
    wakeCondition.wait_for(lock, std::chrono::duration<double>(seconds), [] { return wakePending; });
    wakePending = false;
}
