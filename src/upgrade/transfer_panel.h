// The main panel steps that both upgrade procedures share: the progress display, the log and the
// transfer buttons at the start and the end of a run.
#pragma once

#include <cstdint>

// Makes STATO and P visible, clears STATO's label and sets it to 0.
void ShowTransferDisplay();
void HideTransferDisplay();
void ResetLog(const char* text);
void AppendLog(const char* text);
// After the closing texts: a converter whose pins the close could not put back is never left
// unmentioned, whatever the verdict.
void ReportPinsLeftChanged();
void SetAbortDimmed(bool dimmed);
// Dims or undims REPROG and APPLCODE.
void SetSendButtonsDimmed(bool dimmed);
// The send buttons are usable only for a loaded image and while no transfer runs (a command is
// pending or running): a press during a transfer would be dropped, and one for an image that
// failed to load would "succeed" by sending nothing.
void UpdateSendButtonsUsable();
// The end of every transfer: dims ABORT, clears the command (the worker's mailbox, so the next
// one can be posted), then gives the send buttons back as the rule above allows: a press of a
// button that has just been undimmed is never dropped.
void EndTransfer();
// Sets STATO to the percentage of the image that position has reached.
void ShowProgress(uint32_t position);
