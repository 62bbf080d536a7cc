/*
 * Polls the shared abort flag in upgradeState, either once or throughout a timed pause.
 */
#include "upgrade/operator_abort.h"

#include "platform/engine/engine.h"
#include "upgrade/upgrade_state.h"

bool TakeAbortRequest() {
    if (upgradeState.abortRequest.load() == 0) return false;
    NoteAbortHonoured();
    return true;
}

bool PauseSeconds(double seconds, PauseAbort abort) {
    const double start = Timer();
    while (Timer() - start < seconds) {
        ProcessSystemEvents();
        // Checked after the events, so an abort they raise ends the pause in the same pass.
        if (abort == PauseAbort::Honoured && TakeAbortRequest()) return false;
    }
    return true;
}
