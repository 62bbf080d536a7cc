#include "programs/flash/flash_upgrade.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/access_code.h"
#include "app/firmware_file.h"
#include "app/panel_ids.h"
#include "app/printable_text.h"
#include "app/send_buttons.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/typed_access_code.h"
#include "history/upgrade_history.h"
#include "platform/os/termination_signals.h"
#include "programs/flash/flash_report.h"
#include "programs/flash/flash_run_view.h"
#include "programs/flash/standard_output.h"
#include "programs/flash/terminal_engine.h"
#include "programs/flash/terminal_input.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

// Loads the file as Browse... does, the send buttons following.
bool LoadOrSay(const std::string& file) {
    const FirmwareChoice choice = LoadFirmwareFile(file.c_str());
    EnableSendButtons();
    if (choice == FirmwareChoice::Loaded) return true;
    std::fprintf(stderr, "zal-flash: %s could not be loaded as a firmware file: %s\n", PrintableText(file).c_str(),
                 FirmwareFileFailureReason().c_str());
    return false;
}

// Unlocks the service mode the way the window does: the code typed into PASSWORD and OK.
bool UnlockServiceMode(HeadlessEngine& engine) {
    if (!AccessCodeHashWellFormed(settings.serviceAccessCode)) {
        std::fprintf(stderr,
                     "zal-flash: the ServiceAccessCode setting is malformed (not a pbkdf2-sha256 hash within "
                     "bounds), so no code can match; zal-flash --hash-access-code makes a new one\n");
        return false;
    }
    std::optional<std::string> code;
    if (const char* fromEnvironment = std::getenv("ZAL_ACCESS_CODE")) {
        code = fromEnvironment;
    } else if (StdinIsTerminal()) {
        code = ReadSecretLine("Service access code: ");
    } else {
        std::fprintf(stderr,
                     "zal-flash: --applcode needs the service access code: set ZAL_ACCESS_CODE "
                     "or run it on a terminal\n");
        return false;
    }
    if (!code) return false;
    // The field holds at most the longest code; a longer one must not match by its first part.
    if (code->size() > kAccessCodeMaxLength) {
        std::fprintf(stderr, "zal-flash: wrong service access code\n");
        return false;
    }
    engine.Type(passwordPanelHandle, STRING, *code);
    engine.Commit(passwordPanelHandle, COMMANDBUTTON);
    engine.RunPosted();
    // OK kept the typed code; whether it matches is the unlock's one result (the panel now offers
    // the application-code button exactly then).
    if (TypedAccessCodeMatches()) return true;
    std::fprintf(stderr, "zal-flash: wrong service access code\n");
    return false;
}

// --applcode: a segmented image, a service mode set up, a confirmation possible, and the code.
// The button to press, or 0 after saying why not.
int ChooseApplCode(const FlashOptions& options, TerminalEngine& terminal) {
    if (firmwareImage.kind == kImageKindDirect) {
        std::fprintf(stderr,
                     "zal-flash: the application code is changed with a segmented image, "
                     "not a direct (.zal) one\n");
        return 0;
    }
    if (settings.serviceAccessCode[0] == 0) {
        std::fprintf(stderr,
                     "zal-flash: the service mode is not set up: settings.ini has no "
                     "ServiceAccessCode (zal-flash --hash-access-code makes one)\n");
        return 0;
    }
    if (!options.yes && !StdinIsTerminal()) {
        std::fprintf(stderr, "zal-flash: --applcode needs a confirmation: answer it on a terminal or pass --yes\n");
        return 0;
    }
    if (!UnlockServiceMode(terminal.engine)) return 0;
    terminal.confirmWithoutAsking = options.yes;
    return APPLCODE;
}

// Presses the button and waits for the worker to end the upgrade. false when nothing was posted
// (the confirmation answered no, or the program asked to end first).
bool PressAndWait(TerminalEngine& terminal, int sendButton) {
    const unsigned runsBefore = UpgradeRunsStarted();
    terminal.engine.Commit(relPanelHandle, sendButton);
    terminal.engine.RunPosted();
    // The worker may have run the whole upgrade and cleared the command already: what it picked
    // up tells whether anything was posted, not the command's state now.
    const bool posted = upgradeState.command.load() != 0 || UpgradeRunsStarted() != runsBefore;
    if (!posted && TerminationRequest() == 0) std::fprintf(stderr, "zal-flash: not confirmed; nothing was sent\n");

    // A request to end the program (Ctrl-C, a closed terminal, SIGTERM, a reader gone) ends the
    // upgrade the way Abort does, kept raised so every stage left is given up.
    while (posted && UpgradeUnderway()) {
        if (TerminationRequest() != 0) upgradeState.abortRequest.store(1);
        ProcessSystemEvents();
    }
    return posted;
}

// Everything from loading the file to the worker's end; one of the exit statuses.
int UpgradeSteps(const FlashOptions& options, TerminalEngine& terminal, std::unique_ptr<FlashRunView>& view) {
    if (!LoadOrSay(options.file)) return kExitNotSent;
    int sendButton = REPROG;
    if (options.applcode && (sendButton = ChooseApplCode(options, terminal)) == 0) return kExitNotSent;
    if (TerminationRequest() != 0) return kExitNotSent;

    view = std::make_unique<FlashRunView>(firmwareImage.length, StderrIsTerminal(), options.json);
    ReportTransfersAlsoTo(view.get());
    if (!StartUpgradeWorker()) {
        ReportTransfersAlsoTo(nullptr);
        std::fprintf(stderr, "zal-flash: the upgrade worker could not be started\n");
        return kExitNotSent;
    }
    // Whatever happens from here (an exception too), the worker is stopped, the upgrade given up
    // the way Abort gives it up, before the view it reports to goes.
    struct WorkerStop {
        RunningUpgrade running = RunningUpgrade::Aborted;
        ~WorkerStop() {
            StopUpgradeWorker(running, WhileWaiting::Sleep);
            ReportTransfersAlsoTo(nullptr);
        }
    };
    bool posted = false;
    {
        WorkerStop stop;
        posted = PressAndWait(terminal, sendButton);
        stop.running = RunningUpgrade::RunsToItsEnd;
    }
    // "Transmission FAILED!" ends without a line feed: on a terminal, the prompt goes below it.
    if (view->ClearBar() && !options.json && isatty(STDOUT_FILENO) && StderrIsTerminal()) std::fputc('\n', stderr);

    const std::optional<TransferOutcome> outcome = view->Outcome();
    if (!posted || !outcome) return kExitNotSent;
    SayOutcome(options, *outcome);
    return ExitStatusOf(*outcome);
}

}  // namespace

int RunFlashUpgrade(const FlashOptions& options) {
    const std::string startedAt = UtcNowIso8601();
    TerminalEngine terminal(options.json);
    std::unique_ptr<FlashRunView> view;
    const int status = UpgradeSteps(options, terminal, view);
    ReportRun(options, status, status == kExitNotSent || !view ? std::nullopt : view->Outcome(), startedAt,
              view ? view->Log() : "");
    return status;
}
