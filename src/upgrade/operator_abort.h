// The operator's Abort as the procedures honour it: where they look for it, and the pauses it ends.
#pragma once

// True (and the request cleared) when the operator asked to abort.
bool TakeAbortRequest();
// What a pause does with the operator's abort request.
enum class PauseAbort {
    Honoured,     // a raised request ends the pause early and is cleared
    LeftPending,  // the pause runs its time; a request stays raised for the next step to honour
};
// Spins for `seconds` on the engine's clock, processing events on each pass. False when an abort
// request ended it (PauseAbort::Honoured), else true.
bool PauseSeconds(double seconds, PauseAbort abort);
