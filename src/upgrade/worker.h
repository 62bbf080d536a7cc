// The upgrade worker: idles until a command is posted, runs the procedure for the loaded image's
// kind, tells the transfer view what happens, and returns once the stop request is raised.
#pragma once

#include <cstdint>

#include "upgrade/transfer_view.h"

// view: the TransferView the run is told to (the thread pool's data pointer). It must outlive the
// worker. Returns 0, the thread function's result, once the stop request is raised.
int UpgradeWorker(void* view);
// True from the moment the worker picks up a command until its procedure has returned and the
// view has been told the outcome. Front ends and tests wait on it; the worker itself does not
// depend on it.
bool UpgradeWorkerBusy();
// A command is posted and not yet carried out, or the worker is carrying one out.
bool UpgradeUnderway();
// How many commands the worker has picked up. A front end that posts one learns from it whether the
// upgrade ran, also when the worker has finished it and cleared the command before it looks.
unsigned UpgradeRunsStarted();

// Runs one picked-up command on this thread as the worker does: the image copy, the procedure for
// its kind, and the view told from start to outcome.
void RunPickedUpCommand(uint8_t command, TransferView& view);
