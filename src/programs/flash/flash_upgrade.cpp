#include "programs/flash/flash_upgrade.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/firmware_file.h"
#include "app/image_info.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/send_buttons.h"
#include "app/startup.h"
#include "platform/engine/headless_engine.h"
#include "programs/flash/progress_bar.h"
#include "programs/flash/terminal_input.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// The headless engine with its popups answered on the terminal.
struct TerminalEngine {
    HeadlessEngine engine;
    bool confirmWithoutAsking = false;

    TerminalEngine() {
        engine.onMessage = [](const std::string& title, const std::string& text) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        };
        engine.onConfirm = [this](const std::string& title, const std::string& text) {
            if (confirmWithoutAsking) return 1;
            return AskYesNo(title + ": " + text) ? 1 : 0;
        };
        SetEngine(&engine);
        InitEngine(0, nullptr);
        LoadLanguageTable();
        RegisterAppPanelResource();
        LoadPanels();
    }
    ~TerminalEngine() { SetEngine(nullptr); }
};

// The log box goes to standard output byte for byte; the progress display to standard error.
void FollowThePanel(HeadlessEngine& engine, ProgressBar& bar, bool drawBar) {
    engine.SetObserver([&bar, drawBar](const HeadlessEngine::ControlChange& change) {
        if (change.panel != relPanelHandle) return;
        if (change.control == SERIAL &&
            (change.change == HeadlessEngine::Change::Reset || change.change == HeadlessEngine::Change::Append)) {
            if (bar.Shown()) bar.Clear();
            std::fwrite(change.text.data(), 1, change.text.size(), stdout);
            std::fflush(stdout);
            if (!change.text.empty()) bar.LogWritten(change.text.back() == '\n');
        } else if (drawBar && change.control == STATO) {
            if (change.change == HeadlessEngine::Change::Number) bar.Show(change.number, Timer());
            if (change.change == HeadlessEngine::Change::Visible && change.number == 0) bar.Clear();
        }
    });
}

// Loads the file as Browse... does, the send buttons following.
bool LoadOrSay(const std::string& file) {
    const FirmwareChoice choice = LoadFirmwareFile(file.c_str());
    EnableSendButtons();
    if (choice == FirmwareChoice::Loaded) return true;
    std::fprintf(stderr, "zal-flash: %s could not be loaded as a firmware file\n", file.c_str());
    return false;
}

// Unlocks the service mode the way the window does: the code typed into PASSWORD and OK.
bool UnlockServiceMode(HeadlessEngine& engine) {
    std::optional<std::string> code;
    if (const char* fromEnvironment = std::getenv("ZAL_ACCESS_CODE")) {
        code = fromEnvironment;
    } else if (StdinIsTerminal()) {
        code = ReadSecretLine("Service access code: ");
    } else {
        std::fprintf(stderr, "zal-flash: --applcode needs the service access code: set ZAL_ACCESS_CODE "
                             "or run it on a terminal\n");
        return false;
    }
    if (!code) return false;
    engine.Type(passwordPanelHandle, STRING, *code);
    engine.Commit(passwordPanelHandle, COMMANDBUTTON);
    engine.RunPosted();
    if (engine.Control(relPanelHandle, APPLCODE).visible == 1) return true;
    std::fprintf(stderr, "zal-flash: wrong service access code\n");
    return false;
}

}  // namespace

int RunFlashInfo(const std::string& file) {
    TerminalEngine terminal;
    if (!LoadOrSay(file)) return 2;
    const std::string text =
        DescribeImage(firmwareImage.bytes, IMAGE_CAPACITY, firmwareImage.length, firmwareImage.kind, firmwareImage.path);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int RunFlashUpgrade(const FlashOptions& options) {
    TerminalEngine terminal;
    HeadlessEngine& engine = terminal.engine;
    if (!LoadOrSay(options.file)) return 2;

    int sendButton = REPROG;
    if (options.applcode) {
        if (firmwareImage.kind == IMAGE_KIND_DIRECT) {
            std::fprintf(stderr, "zal-flash: the application code is changed with a segmented image, "
                                 "not a direct (.zal) one\n");
            return 2;
        }
        if (!options.yes && !StdinIsTerminal()) {
            std::fprintf(stderr, "zal-flash: --applcode needs a confirmation: answer it on a terminal or pass --yes\n");
            return 2;
        }
        if (!UnlockServiceMode(engine)) return 2;
        terminal.confirmWithoutAsking = options.yes;
        sendButton = APPLCODE;
    }

    ProgressBar bar(firmwareImage.length);
    FollowThePanel(engine, bar, StderrIsTerminal());

    int worker = 0;
    if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, UpgradeWorker, nullptr, &worker) < 0) {
        std::fprintf(stderr, "zal-flash: the upgrade worker could not be started\n");
        return 2;
    }
    engine.Commit(relPanelHandle, sendButton);
    engine.RunPosted();
    const bool posted = upgradeState.command.load() != 0;
    if (!posted) std::fprintf(stderr, "zal-flash: not confirmed; nothing was sent\n");

    // Ctrl-C ends the upgrade the way Abort does, at every stage that is left.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    while (posted && (upgradeState.command.load() != 0 || UpgradeWorkerBusy())) {
        if (interrupted) upgradeState.abortRequest.store(1);
        ProcessSystemEvents();
    }
    upgradeState.stopRequest.store(1);
    WakeUpgradeWorker();
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, worker, OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, worker);
    engine.SetObserver(nullptr);
    bar.Clear();
    // "Transmission FAILED!" ends without a line feed: on a terminal, the prompt goes below it.
    if (bar.LogMidLine() && isatty(STDOUT_FILENO) && StderrIsTerminal()) std::fputc('\n', stderr);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (!posted) return 2;
    if (interrupted) std::fprintf(stderr, "zal-flash: interrupted\n");
    return upgradeState.result.load() == 0 && !interrupted ? 0 : 1;
}
