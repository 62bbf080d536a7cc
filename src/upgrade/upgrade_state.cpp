#include "upgrade/upgrade_state.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

UpgradeState upgradeState;

namespace {

std::mutex wakeMutex;
std::condition_variable wakeCondition;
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
