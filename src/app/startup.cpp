#include "app/startup.h"

#include <utility>
#include <vector>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/send_buttons.h"
#include "platform/engine/engine.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

int relPanelHandle;
int passwordPanelHandle;

namespace {

constexpr int ACCESS_CODE_MAX_LENGTH = 32;

// Filled by the program's main before AppMain runs, on the same thread.
std::vector<std::pair<std::string, std::string>> startupMessages;

void DiscardPanels() {
    if (passwordPanelHandle > 0) DiscardPanel(passwordPanelHandle);
    if (relPanelHandle > 0) DiscardPanel(relPanelHandle);
    passwordPanelHandle = 0;
    relPanelHandle = 0;
}

}  // namespace

void AddStartupMessage(const std::string& title, const std::string& text) {
    startupMessages.emplace_back(title, text);
}

int LoadPanels() {
    RegisterAppPanelResource();
    relPanelHandle = LoadPanel(0, PANEL_RESOURCE_FILE, RELPANEL);
    if (relPanelHandle < 0) return -1;
    passwordPanelHandle = LoadPanel(0, PANEL_RESOURCE_FILE, PASSWORD);
    if (passwordPanelHandle < 0) return -1;
    SetCtrlAttribute(passwordPanelHandle, STRING, ATTR_MAX_ENTRY_LENGTH, ACCESS_CODE_MAX_LENGTH);
    SetCtrlVal(passwordPanelHandle, STRING, typedAccessCode);
    ApplySendButtonRule();
    SetPanelAttribute(relPanelHandle, ATTR_TITLE, WINDOW_TITLE);
    LoadMessageTable();
    return 0;
}

int AppMain(int argc, char** argv) {
    if (InitEngine(argc, argv) == 0) return -1;
    LoadLanguageTable();
    // Without both panels there is nothing the operator could do; say so and end, rather than
    // run a loop that no window can ever close.
    if (LoadPanels() < 0) {
        MessagePopup(WINDOW_TITLE, "Error in loading the panels.");
        DiscardPanels();
        return -1;
    }
    DisplayPanel(relPanelHandle);
    for (const auto& [title, text] : std::exchange(startupMessages, {})) MessagePopup(title.c_str(), text.c_str());

    int workerId = 0;
    const bool workerScheduled =
        CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, UpgradeWorker, nullptr, &workerId) >= 0;
    if (!workerScheduled) MessagePopup("USB", "Error in creating new thread.");

    RunUserInterface();

    upgradeState.stopRequest = 1;
    WakeUpgradeWorker();
    // No worker was started: nothing to wait for, and a wait on an id that was never given would
    // only fail.
    if (workerScheduled) {
        if (CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, workerId,
                                                   OPT_TP_PROCESS_EVENTS_WHILE_WAITING) < 0)
            MessagePopup("USB", "Error in terminating thread.");
        CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, workerId);
    }
    DiscardPanels();
    return 0;
}
