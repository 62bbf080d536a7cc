// Which transfer button is offered, and when they are usable.
#pragma once

#include <cstdint>

#include "app/typed_access_code.h"

void ApplySendButtonRule();
// Dims or undims REPROG and APPLCODE.
void SetSendButtonsDimmed(bool dimmed);
// The send buttons are usable only for a loaded image and while no transfer runs (a command is
// pending or running): a press during a transfer would be dropped, and one for an image that
// failed to load would "succeed" by sending nothing.
void UpdateSendButtonsUsable();
void EnableSendButtons();
// Stores the command only while none is pending.
void PostCommand(uint8_t command);
