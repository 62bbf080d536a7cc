// Closing the window while an upgrade runs asks first: abort it and close once it has stopped,
// or keep going. Closing while idle closes at once, as before.
#pragma once

#include <functional>

// For the engine's close guard: true lets the close reach the panel's callback. closing: the
// operator has already chosen to close. onAbortAndClose runs when the operator chooses to abort
// and close (the abort is raised by then).
bool AskBeforeClosing(int panel, bool closing, const std::function<void()>& onAbortAndClose);
