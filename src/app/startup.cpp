#include "app/startup.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "app/access_code.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/panel_view.h"
#include "app/send_buttons.h"
#include "platform/engine/engine.h"
#include "platform/os/termination_signals.h"
#include "upgrade/transfer_views.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

// Filled by the program's main before AppMain runs, on the same thread.
std::vector<std::pair<std::string, std::string>> startupMessages;

bool workerStarted = false;
// What the worker tells: the panels, then the front end's view.
PanelView panelView;
TransferView* frontEndView = nullptr;
TransferViews workerViews;
std::atomic<bool> abortAtClose{false};
int workerId = 0;

// Registered once the engine is up, so it runs before the objects the worker uses are destroyed
// (they were made earlier). A normal end has already stopped the worker; an exit() from deep in
// the engine (the display went away) has not: the upgrade is then ended as Abort ends it, without
// touching the engine's events, which are what is gone.
void StopWorkerAtExit() {
    if (workerStarted) StopUpgradeWorker(RunningUpgrade::Aborted, WhileWaiting::Sleep);
}

void DiscardPanels() {
    if (passwordPanelHandle > 0) DiscardPanel(passwordPanelHandle);
    if (relPanelHandle > 0) DiscardPanel(relPanelHandle);
    passwordPanelHandle = 0;
    relPanelHandle = 0;
}

}  // namespace

void AddStartupMessage(const std::string& title, const std::string& text) { startupMessages.emplace_back(title, text); }

int LoadPanels() {
    RegisterAppPanelResource();
    relPanelHandle = LoadPanel(0, PANEL_RESOURCE_FILE, RELPANEL);
    if (relPanelHandle < 0) return -1;
    passwordPanelHandle = LoadPanel(0, PANEL_RESOURCE_FILE, PASSWORD);
    if (passwordPanelHandle < 0) return -1;
    SetCtrlAttribute(passwordPanelHandle, STRING, ATTR_MAX_ENTRY_LENGTH, static_cast<int>(kAccessCodeMaxLength));
    SetCtrlVal(passwordPanelHandle, STRING, typedAccessCode);
    ApplySendButtonRule();
    SetPanelAttribute(relPanelHandle, ATTR_TITLE, WINDOW_TITLE);
    LoadMessageTable();
    return 0;
}

void ReportTransfersAlsoTo(TransferView* view) { frontEndView = view; }

bool StartUpgradeWorker() {
    if (workerStarted) return true;
    upgradeState.stopRequest.store(0);
    workerViews.Clear();
    workerViews.Add(&panelView);
    if (frontEndView) workerViews.Add(frontEndView);
    workerStarted =
        CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, UpgradeWorker, &workerViews, &workerId) >= 0;
    return workerStarted;
}

namespace {

// Ends the running upgrade if asked, raises the stop request and waits for the worker; its
// function id is still held afterwards. false when the wait failed.
bool WaitForUpgradeWorker(RunningUpgrade running, WhileWaiting wait) {
    const bool processEvents = wait == WhileWaiting::ProcessEvents;
    const auto pass = [processEvents] {
        if (processEvents)
            ProcessSystemEvents();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // The procedures clear the abort request where they honour it and go on to their next stage:
    // kept raised, it gives up every stage that is left.
    while (running == RunningUpgrade::Aborted && UpgradeUnderway()) {
        upgradeState.abortRequest.store(1);
        pass();
    }
    upgradeState.stopRequest.store(1);
    WakeUpgradeWorker();
    const int options = processEvents ? OPT_TP_PROCESS_EVENTS_WHILE_WAITING : 0;
    return CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, workerId, options) >= 0;
}

void ReleaseUpgradeWorker() {
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, workerId);
    workerStarted = false;
    upgradeState.abortRequest.store(0);
}

}  // namespace

bool StopUpgradeWorker(RunningUpgrade running, WhileWaiting wait) {
    if (!workerStarted) return true;
    const bool waited = WaitForUpgradeWorker(running, wait);
    ReleaseUpgradeWorker();
    return waited;
}

void AbortRunningUpgradeAtClose() {
    abortAtClose.store(true);
    upgradeState.abortRequest.store(1);
}

int StartApp(int argc, char** argv) {
    if (InitEngine(argc, argv) == 0) return -1;
    static const bool stopAtExit = std::atexit(StopWorkerAtExit) == 0;
    (void)stopAtExit;
    LoadLanguageTable();
    // Without both panels there is nothing the operator could do; say so and end, rather than
    // run a loop that no window can ever close.
    if (LoadPanels() < 0) {
        MessagePopup(WINDOW_TITLE, "Error in loading the panels.");
        DiscardPanels();
        return -1;
    }
    return 0;
}

bool EndApp(RunningUpgrade running) {
    bool stopped = true;
    if (workerStarted) {
        stopped = WaitForUpgradeWorker(running, WhileWaiting::ProcessEvents);
        // Said while the panels are still there and before the worker's id is let go.
        if (!stopped) MessagePopup("USB", "Error in terminating thread.");
        ReleaseUpgradeWorker();
    }
    DiscardPanels();
    return stopped;
}

int AppMain(int argc, char** argv) {
    if (StartApp(argc, argv) < 0) return -1;
    DisplayPanel(relPanelHandle);
    for (const auto& [title, text] : std::exchange(startupMessages, {})) MessagePopup(title.c_str(), text.c_str());

    // From here an upgrade may run: a request to end the program is noted, and the loop ends the
    // upgrade the way Abort does before the program goes.
    EndAtOnceOnTermination(false);
    const bool workerScheduled = StartUpgradeWorker();
    if (!workerScheduled) MessagePopup("USB", "Error in creating new thread.");

    RunUserInterface();

    // The close box waits for a running upgrade to finish; a request to end the program (a
    // signal), or an operator who chose to abort it, ends it first, the way Abort does. No worker
    // was started: nothing to wait for.
    const bool abortRunning = TerminationRequest() != 0 || abortAtClose.exchange(false);
    EndApp(abortRunning ? RunningUpgrade::Aborted : RunningUpgrade::RunsToItsEnd);
    return 0;
}
