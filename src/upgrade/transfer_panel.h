// The main panel steps that both upgrade procedures share: the progress display, the log and the
// transfer buttons at the start and the end of a run.
#pragma once

#include <cstdint>

// Makes STATO and P visible, clears STATO's label and sets it to 0.
void ShowTransferDisplay();
void HideTransferDisplay();
void ResetLog(const char* text);
void AppendLog(const char* text);
void SetAbortUsable(bool usable);
// Dims or undims REPROG and APPLCODE.
void SetSendButtonsDimmed(bool dimmed);
// Dims ABORT, clears the pending command, then undims the send buttons: a press of a button
// that has just been undimmed is never dropped.
void EndTransferButtons();
// Spins for `seconds` on the engine's clock, processing events on each pass. With honourAbort,
// a raised abort request ends the pause early, is cleared, and false is returned.
bool PauseSeconds(double seconds, bool honourAbort);
// True (and the request cleared) when the operator asked to abort.
bool TakeAbortRequest();
