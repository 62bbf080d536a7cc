// The requests to end a program that come from outside it: Ctrl-C (SIGINT), a logout or a service
// manager (SIGTERM), a closed terminal or a dropped ssh session (SIGHUP), SIGQUIT, and a reader of
// standard output that went away (SIGPIPE). None of them may cut an upgrade short with the device
// open: a program notes the request, ends its upgrade the way Abort does, cleans up, and then ends
// by that same signal, so that a shell sees 128 + its number and a loop of upgrades stops.
#pragma once

// Installs the handlers. SIGPIPE is ignored instead: a write to a closed pipe then fails with EPIPE,
// and the writer reports it with NoteTerminationRequest(SIGPIPE).
void CatchTerminationSignals();
// 0 while none came, else the first signal that asked the program to end.
int TerminationRequest();
void NoteTerminationRequest(int signalNumber);
// Ends the process by signalNumber with its default action (after the caller's cleanup).
[[noreturn]] void EndBySignal(int signalNumber);
