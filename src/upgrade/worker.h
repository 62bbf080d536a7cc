// The upgrade worker: idles until a command is posted, runs the procedure for the loaded image's
// kind, and returns once the stop request is raised.
#pragma once

#include <cstdint>

int UpgradeWorker(void* unused);
// True from the moment the worker picks up a command until its procedure has returned (closing
// texts included). Front ends and tests wait on it; the worker itself does not depend on it.
bool UpgradeWorkerBusy();
// How many commands the worker has picked up. A front end that posts one learns from it whether the
// upgrade ran, also when the worker has finished it and cleared the command before it looks.
unsigned UpgradeRunsStarted();
