// Which transfer button is offered, and when they are usable.
#pragma once

#include <cstdint>

#include "app/typed_access_code.h"

void ApplySendButtonRule();
void EnableSendButtons();
// Stores the command only while none is pending.
void PostCommand(uint8_t command);
