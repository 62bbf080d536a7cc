// The program's entry point logic: brings the engine up, loads the tables and panels, runs the
// window with the upgrade worker beside it, and shuts both down when the window is closed.
#pragma once

#include <string>

#include "upgrade/transfer_view.h"

// Brings the program up on the installed engine, for both front ends: the engine, the language
// list, both panels and the message table. 0; -1 when the engine cannot be initialised or a panel
// cannot be loaded (a message has been shown then, and nothing is left loaded).
int StartApp(int argc, char** argv);
// What stopping the worker does with an upgrade still running.
enum class RunningUpgrade {
    RunsToItsEnd,  // waited for
    Aborted,       // ended first the way Abort ends one, the request kept raised until it has ended,
                   // so every stage left is given up and the device is closed with its pins put back
};
// How the stopping thread passes the time while it waits for the worker.
enum class WhileWaiting {
    ProcessEvents,  // the engine's events keep flowing
    Sleep,          // the engine is left alone (it may be gone)
};

// The other end: stops the worker (as StopUpgradeWorker, keeping events flowing) and discards the
// panels. false when the wait for the worker failed: "Error in terminating thread." has then been
// shown, before the worker's id was released and the panels discarded.
bool EndApp(RunningUpgrade running);

// Runs the program on the installed engine. 0 after a normal end; -1 when the engine cannot be
// initialised or a panel cannot be loaded (then a message is shown and no worker is started).
int AppMain(int argc, char** argv);

// Loads RELPANEL and PASSWORD, prepares the access-code field, applies the send-button rule, sets
// the title and reads the message table. 0 when both panels were loaded, -1 as soon as one fails.
int LoadPanels();

// The operator chose to close the window while an upgrade runs and to abort it: the shutdown then
// ends the running upgrade the way Abort does (the request kept raised until it has ended) before
// it waits for the worker, as it does for a request to end the program.
void AbortRunningUpgradeAtClose();

// A message for the operator found before the engine was up (e.g. a device setting that cannot be
// used). AppMain shows each one in a message popup once the main panel is displayed.
void AddStartupMessage(const std::string& title, const std::string& text);

// The upgrade worker on the engine's thread pool, for both front ends. It tells the panels what
// happens (the panel view) and then the front end's own view, when one was given. false when it
// cannot start.
bool StartUpgradeWorker();
// Before the worker starts: the front end's own view of every upgrade (its log, progress, verdict,
// history row), told after the panels. nullptr: the panels only. It must outlive the worker.
void ReportTransfersAlsoTo(TransferView* view);
// Raises the stop request and waits for the worker to return, after ending a running upgrade if
// asked. false when the wait failed.
bool StopUpgradeWorker(RunningUpgrade running, WhileWaiting wait);
