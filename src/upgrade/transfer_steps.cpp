/*
 * Passes the steps shared by the procedures on to the view, keeping the run's phase and command in
 * upgradeState.
 */
#include "upgrade/transfer_steps.h"

#include "upgrade/operator_abort.h"
#include "upgrade/upgrade_state.h"

void EnterPhase(TransferView& view, UpgradePhase phase) {
    upgradeState.phase.store(phase);
    view.Phase(phase);
}

void ReportPinsLeftChanged(TransferView& view) {
    if (deviceLink.pinsLeftChanged) view.Note(TransferNote::PinsLeftChanged, {});
    if (deviceLink.pinsAwaitReplug) view.Note(TransferNote::PinsAwaitReplug, {});
    if (deviceLink.pinsUnconfirmed) view.Note(TransferNote::PinsUnconfirmed, {});
}

void EndTransfer(TransferView& view) {
    view.AbortUsable(false);
    upgradeState.command.store(0);
    view.SendButtonsUsable(true);
}

// The leading :: picks the free function; without it the member would call itself endlessly.
bool ViewReplies::TakeAbortRequest() { return ::TakeAbortRequest(); }
// Reads the request without clearing it.
bool ViewReplies::AbortRequested() { return upgradeState.abortRequest.load() != 0; }
