#include "upgrade/upgrade_state.h"

UpgradeState upgradeState;
