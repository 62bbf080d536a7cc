// The upgrade worker: idles until a command is posted, runs the procedure for the loaded image's
// kind, and returns once the stop request is raised.
#pragma once

#include <cstdint>

int UpgradeWorker(void* unused);
void ShowProgress(uint32_t position);
void RunSegmentUpgrade();
void RunDirectUpgrade();
