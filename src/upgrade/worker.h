// The upgrade worker: idles until a command is posted, runs the procedure for the loaded image's
// kind, and returns once the stop request is raised.
#pragma once

#include <cstdint>
#include <ctime>

int UpgradeWorker(void* unused);
// True from the moment the worker picks up a command until its procedure has returned (closing
// texts included). Front ends and tests wait on it; the worker itself does not depend on it.
bool UpgradeWorkerBusy();
// A command is posted and not yet carried out, or the worker is carrying one out.
bool UpgradeUnderway();
// How many commands the worker has picked up. A front end that posts one learns from it whether the
// upgrade ran, also when the worker has finished it and cleared the command before it looks.
unsigned UpgradeRunsStarted();

// Called on the worker's thread when a procedure has ended (closing texts, close and buttons
// included), with the command it ran and when it picked it up: a front end records the upgrade
// from what the worker worked on (the image copy, the link, the result) while nothing has changed
// them yet. nullptr: none.
using UpgradeEndedHandler = void (*)(uint8_t command, std::time_t started);
void SetUpgradeEndedHandler(UpgradeEndedHandler handler);
