#include "upgrade/worker.h"

#include <atomic>

#include "app/panel_ids.h"
#include "platform/engine/engine.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/procedures.h"
#include "upgrade/upgrade_state.h"

namespace {

enum WorkerState { IDLE = 0, SEGMENT_UPGRADE = 3, DIRECT_UPGRADE = 5 };

// The longest an idle pass sleeps when nobody wakes it; bounds the reaction to a command or stop
// made without waking the worker.
constexpr double IDLE_WAIT_SECONDS = 0.1;

std::atomic<bool> busy{false};
std::atomic<unsigned> runsStarted{0};
std::atomic<UpgradeEndedHandler> endedHandler{nullptr};

void TellUpgradeEnded(uint8_t command, std::time_t started) {
    if (UpgradeEndedHandler handler = endedHandler.load()) handler(command, started);
}

}  // namespace

int UpgradeWorker(void*) {
    int state = IDLE;
    uint8_t running = 0;
    std::time_t startedAt = 0;
    while (upgradeState.stopRequest.load() == 0) {
        switch (state) {
            case IDLE: {
                ProcessSystemEvents();
                const uint8_t command = upgradeState.command.load();
                if (command == 0) {
                    // Nothing to do: sleep until a command is posted or the stop is requested
                    // (both wake the worker at once), so an idle program costs no CPU.
                    WaitForUpgradeWorkerWake(IDLE_WAIT_SECONDS);
                } else if (command == CMD_REPROG || command == CMD_APPLCODE) {
                    runsStarted.fetch_add(1);
                    busy.store(true);
                    running = command;
                    startedAt = std::time(nullptr);
                    TakeImageSnapshot();
                    state = sendImage.kind == IMAGE_KIND_DIRECT ? DIRECT_UPGRADE : SEGMENT_UPGRADE;
                }
                break;
            }
            case SEGMENT_UPGRADE:
                RunSegmentUpgrade();
                upgradeState.phase.store(PHASE_IDLE);
                TellUpgradeEnded(running, startedAt);
                busy.store(false);
                state = IDLE;
                break;
            case DIRECT_UPGRADE:
                RunDirectUpgrade();
                upgradeState.phase.store(PHASE_IDLE);
                TellUpgradeEnded(running, startedAt);
                busy.store(false);
                state = IDLE;
                break;
            default:
                state = IDLE;
                break;
        }
    }
    busy.store(false);
    return 0;
}

bool UpgradeWorkerBusy() { return busy.load(); }

bool UpgradeUnderway() { return upgradeState.command.load() != 0 || busy.load(); }

void SetUpgradeEndedHandler(UpgradeEndedHandler handler) { endedHandler.store(handler); }

unsigned UpgradeRunsStarted() { return runsStarted.load(); }
