// The program's panel resource: both panels with every control, kept inside the program as one
// table that both engines build from.
#pragma once

#include "platform/engine/panel_def.h"

// The two panels of PANEL_RESOURCE_FILE (PASSWORD and RELPANEL).
const PanelDef* AppPanelDefs(int* panelCount);
// Registers the table under PANEL_RESOURCE_FILE; calling it again is harmless.
void RegisterAppPanelResource();
