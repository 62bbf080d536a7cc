// The program's panel resource: both panels with every control, kept inside the program as one
// table that both engines build from.
#pragma once

#include "platform/engine/panel_def.h"

// Registers the two panels (PASSWORD and RELPANEL) under PANEL_RESOURCE_FILE; calling it again is
// harmless.
void RegisterAppPanelResource();
