/*
 * Gives callers no system settings path on Windows: the answer is nullptr.
 */
#include "platform/os/system_settings.h"

const char* SystemSettingsPath() { return nullptr; }
