// The handles the engine gave the two panels (panel_ids.h); LoadPanels sets them, and 0 means the
// panel is not loaded.
#include "app/panel_ids.h"

int relPanelHandle;
int passwordPanelHandle;
