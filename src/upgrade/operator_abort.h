// The operator's Abort as the procedures honour it: where they look for it, and the pauses it ends.
#pragma once

// True (and the request cleared) when the operator asked to abort.
bool TakeAbortRequest();
// Spins for `seconds` on the engine's clock, processing events on each pass. With honourAbort,
// a raised abort request ends the pause early, is cleared, and false is returned.
bool PauseSeconds(double seconds, bool honourAbort);
