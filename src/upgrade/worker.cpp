#include "upgrade/worker.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "platform/usb/usb_driver.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/procedures.h"
#include "upgrade/upgrade_state.h"

namespace {

enum WorkerState { IDLE = 0, SEGMENT_UPGRADE = 3, DIRECT_UPGRADE = 5 };

// The longest an idle pass sleeps when nobody wakes it; bounds the reaction to a command or stop
// made without waking the worker.
constexpr double kIdleWaitSeconds = 0.1;

std::atomic<bool> busy{false};
std::atomic<unsigned> runsStarted{0};

// Taken the moment the procedure has returned, before anything changes the image copy, the link
// or the result.
TransferOutcome TakeOutcome(uint8_t command, std::time_t startedAt, double started, uint32_t bytesSent) {
    TransferOutcome outcome;
    outcome.command = command;
    outcome.opened = !deviceLink.openFailed;
    outcome.failureClass = static_cast<FailureClass>(upgradeState.result.load());
    outcome.failedPhase = upgradeState.failedPhase.load();
    outcome.aborted = upgradeState.abortHonoured.load() != 0;
    outcome.pinsLeftChanged = deviceLink.pinsLeftChanged;
    outcome.pinsAwaitReplug = deviceLink.pinsAwaitReplug;
    outcome.pinsUnconfirmed = deviceLink.pinsUnconfirmed;
    outcome.direct = sendImage.kind == kImageKindDirect;
    outcome.imageLength = sendImage.length;
    outcome.bytesSent = bytesSent;
    outcome.seconds = Timer() - started;
    outcome.startedAt = startedAt;
    if (!outcome.opened) outcome.deviceBusy = deviceLink.failure.busy;
    // Whatever failed below the upgrade says why (an EEPROM that reads back different, a request
    // the chip refused, a cable pulled), the close that puts the pins back included.
    if (VerdictOf(outcome) != Verdict::Upgraded) outcome.failureReason = deviceLink.failure.reason;
    // A run that failed for nothing but the unconfirmed pins says so, and what to do.
    if (outcome.pinsUnconfirmed && outcome.failureClass == FailureClass::None && !outcome.pinsLeftChanged &&
        !outcome.pinsAwaitReplug)
        outcome.failureReason = deviceLink.pinsUnconfirmedReason;
    if (outcome.opened)
        outcome.converter.assign(deviceLink.serialNumber,
                                 strnlen(deviceLink.serialNumber, sizeof deviceLink.serialNumber));
    return outcome;
}

// Runs the procedure for the image copy already taken, telling the view from start to outcome.
void RunProcedure(uint8_t command, bool direct, TransferView& view) {
    const std::time_t startedAt = std::time(nullptr);
    const double started = Timer();
    TransferStart start;
    start.command = command;
    start.direct = direct;
    start.imageLength = sendImage.length;
    view.Started(start);
    const uint32_t bytesSent = direct ? RunDirectUpgrade(view) : RunSegmentUpgrade(view);
    upgradeState.phase.store(PHASE_IDLE);
    view.Ended(TakeOutcome(command, startedAt, started, bytesSent));
}

}  // namespace

void RunPickedUpCommand(uint8_t command, TransferView& view) {
    TakeImageSnapshot();
    RunProcedure(command, sendImage.kind == kImageKindDirect, view);
}

int UpgradeWorker(void* viewPointer) {
    TransferView& view = *static_cast<TransferView*>(viewPointer);
    int state = IDLE;
    uint8_t running = 0;
    while (upgradeState.stopRequest.load() == 0) {
        switch (state) {
        case IDLE: {
            ProcessSystemEvents();
            const uint8_t command = upgradeState.command.load();
            if (command == CMD_REPROG || command == CMD_APPLCODE) {
                runsStarted.fetch_add(1);
                busy.store(true);
                running = command;
                TakeImageSnapshot();
                state = sendImage.kind == kImageKindDirect ? DIRECT_UPGRADE : SEGMENT_UPGRADE;
            } else {
                // Nothing to do: sleep until a command is posted or the stop is requested
                // (both wake the worker at once), so an idle program costs no CPU.
                WaitForUpgradeWorkerWake(kIdleWaitSeconds);
            }
            break;
        }
        case SEGMENT_UPGRADE:
        case DIRECT_UPGRADE:
            RunProcedure(running, state == DIRECT_UPGRADE, view);
            busy.store(false);
            state = IDLE;
            break;
        default: state = IDLE; break;
        }
    }
    busy.store(false);
    return 0;
}

bool UpgradeWorkerBusy() { return busy.load(); }

bool UpgradeUnderway() { return upgradeState.command.load() != 0 || busy.load(); }

unsigned UpgradeRunsStarted() { return runsStarted.load(); }
