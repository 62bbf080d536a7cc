// The requests to end a program that come from outside it: Ctrl-C (SIGINT), a logout or a service
// manager (SIGTERM), a closed terminal or a dropped ssh session (SIGHUP), SIGQUIT, and a reader of
// standard output that went away (SIGPIPE). None of them may cut an upgrade short with the device
// open: a program notes the request, ends its upgrade the way Abort does, cleans up, and then ends
// by that same signal, so that a shell sees 128 + its number and a loop of upgrades stops.
//
// Windows has no such signals: its console sends Ctrl-C, Ctrl-Break, the closing of the console
// window, a logoff and a shutdown to a handler instead. They are noted as SIGINT, SIGBREAK and
// SIGTERM (the last three), and the program then exits with 128 + that number (130, 149, 143; 141
// for a reader gone), the same figures a Linux shell sees, so a batch file's loop can stop on them.
#pragma once

// Installs the handlers. SIGPIPE is ignored instead: a write to a closed pipe then fails with EPIPE,
// and the writer reports it with NoteReaderGone().
void CatchTerminationSignals();
// 0 while none came, else the first signal that asked the program to end.
int TerminationRequest();
// Before an upgrade has started there is nothing to clean up: while this is on, a request ends the
// program at once by its signal, also from inside a call that blocks (an open or a read that waits,
// a start-up popup). The prompts turn it off while they have the terminal's echo off.
void EndAtOnceOnTermination(bool on);
bool EndsAtOnceOnTermination();
void NoteTerminationRequest(int signalNumber);
// A write to standard output found its reader gone (EPIPE): noted as SIGPIPE (141 on Windows).
void NoteReaderGone();
// Ends the process by signalNumber with its default action (after the caller's cleanup).
[[noreturn]] void EndBySignal(int signalNumber);
