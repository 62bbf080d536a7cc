// Which transfer button is offered, and when they are usable.
#pragma once

#include <cstdint>

#include "app/access_code.h"

void ApplySendButtonRule();
void EnableSendButtons();
// Stores the command only while none is pending.
void PostCommand(uint8_t command);
// The typed access code (PASSWORD's STRING at its last OK), kept for the life of the process.
extern char typedAccessCode[ACCESS_CODE_MAX_LENGTH + 1];
