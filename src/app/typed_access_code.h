// The service access code the operator typed (PASSWORD's STRING at its last OK), kept for the life
// of the process, and whether it is the configured one.
#pragma once

#include "app/access_code.h"

extern char typedAccessCode[kAccessCodeMaxLength + 1];

// True when the typed code matches the ServiceAccessCode setting. The window's thread only.
bool TypedAccessCodeMatches();
