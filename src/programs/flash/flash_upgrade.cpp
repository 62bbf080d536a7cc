#include "programs/flash/flash_upgrade.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "app/access_code.h"
#include "app/firmware_file.h"
#include "app/image_info.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/printable_text.h"
#include "app/send_buttons.h"
#include "app/settings.h"
#include "app/startup.h"
#include "history/history_sending.h"
#include "history/upgrade_history.h"
#include "link/device_link.h"
#include "platform/engine/headless_engine.h"
#include "platform/os/termination_signals.h"
#include "platform/usb/usb_driver.h"
#include "programs/flash/image_facts_json.h"
#include "programs/flash/json_events.h"
#include "programs/flash/progress_bar.h"
#include "programs/flash/standard_output.h"
#include "programs/flash/terminal_input.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

// The headless engine with its popups answered on the terminal (or, with --json, told as events).
struct TerminalEngine {
    HeadlessEngine engine;
    bool confirmWithoutAsking = false;

    explicit TerminalEngine(bool json = false) {
        engine.onMessage = [json](const std::string& title, const std::string& text) {
            if (!json) {
                std::fprintf(stderr, "%s: %s\n", PrintableText(title).c_str(), PrintableLines(text).c_str());
                return;
            }
            JsonEvent event = NewJsonEvent("popup");
            PutJsonText(event, "title", title);
            PutJsonText(event, "text", text);
            EmitJsonEvent(event);
        };
        engine.onConfirm = [this](const std::string& title, const std::string& text) {
            if (confirmWithoutAsking) return 1;
            return AskYesNo(title + ": " + text) ? 1 : 0;
        };
        SetEngine(&engine);
        StartApp(0, nullptr);
    }
    ~TerminalEngine() {
        EndApp(false);
        SetEngine(nullptr);
    }
};

const char* PhaseName(int phase) {
    switch (phase) {
        case PHASE_WAITING: return "waiting";
        case PHASE_PAUSE: return "pause";
        case PHASE_DRAINING: return "draining";
        default: return "sending";
    }
}

// What the run shows as it goes: the log box byte for byte on standard output (or as `log`
// events), the progress display on standard error (or as `progress` events); the whole log is kept
// for the history.
struct RunDisplay {
    ProgressBar bar;
    bool drawBar;
    bool json;
    std::string log;
    int percent = 0;
    int phase = PHASE_IDLE;

    RunDisplay(uint32_t total, bool drawBar_, bool json_) : bar(total), drawBar(drawBar_ && !json_), json(json_) {}

    void Follow(HeadlessEngine& engine) {
        engine.SetObserver([this](const HeadlessEngine::ControlChange& change) { OnChange(change); });
    }
    void OnChange(const HeadlessEngine::ControlChange& change) {
        if (change.panel != relPanelHandle) return;
        const bool reset = change.change == HeadlessEngine::Change::Reset;
        if (change.control == SERIAL && (reset || change.change == HeadlessEngine::Change::Append)) {
            if (reset) log.clear();
            log += change.text;
            if (json) {
                JsonEvent event = NewJsonEvent("log");
                PutJsonText(event, "text", change.text);
                if (reset) event["reset"] = true;
                EmitJsonEvent(event);
                return;
            }
            if (bar.Shown()) bar.Clear();
            WriteStandardOutput(change.text);
            if (!change.text.empty()) bar.LogWritten(change.text.back() == '\n');
        } else if (change.control == STATO && change.change == HeadlessEngine::Change::Number) {
            percent = change.number;
            if (json) EmitProgress();
            if (drawBar) bar.Show(change.number, Timer());
        } else if (drawBar && change.control == STATO && change.change == HeadlessEngine::Change::Visible &&
                   change.number == 0) {
            bar.Clear();
        }
    }
    // Called between the worker's steps: a change of phase alone is an event too.
    void NotePhase() {
        const int now = upgradeState.phase.load();
        if (now == phase || now == PHASE_IDLE) return;
        phase = now;
        if (json) EmitProgress();
    }
    void EmitProgress() {
        const uint32_t total = firmwareImage.length;
        JsonEvent event = NewJsonEvent("progress");
        event["percent"] = percent;
        event["bytes"] = static_cast<uint64_t>(total) * static_cast<uint32_t>(std::max(percent, 0)) / 100u;
        event["total"] = total;
        event["phase"] = PhaseName(phase == PHASE_IDLE ? upgradeState.phase.load() : phase);
        EmitJsonEvent(event);
    }
};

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
        std::fprintf(stderr, "zal-flash: the ServiceAccessCode setting is malformed (not a pbkdf2-sha256 hash within "
                             "bounds), so no code can match; zal-flash --hash-access-code makes a new one\n");
        return false;
    }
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
    // The field holds at most the longest code; a longer one must not match by its first part.
    if (code->size() > ACCESS_CODE_MAX_LENGTH) {
        std::fprintf(stderr, "zal-flash: wrong service access code\n");
        return false;
    }
    engine.Type(passwordPanelHandle, STRING, *code);
    engine.Commit(passwordPanelHandle, COMMANDBUTTON);
    engine.RunPosted();
    if (engine.Control(relPanelHandle, APPLCODE).visible == 1) return true;
    std::fprintf(stderr, "zal-flash: wrong service access code\n");
    return false;
}

}  // namespace

int RunFlashInfo(const std::string& file, bool json) {
    // Looking at a file only reads it: a read-only image can be inspected, and nothing is loaded.
    std::vector<uint8_t> bytes(IMAGE_CAPACITY + IMAGE_SPARE, 0);
    uint32_t length = 0;
    if (!ReadFirmwareFileOnly(file.c_str(), bytes.data(), length)) {
        std::fprintf(stderr, "zal-flash: %s cannot be read: %s\n", PrintableText(file).c_str(),
                     FirmwareFileFailureReason().c_str());
        return EXIT_NOT_SENT;
    }
    if (json) {
        EmitImageFacts(bytes.data(), IMAGE_CAPACITY, length, FirmwareKindOfPath(file.c_str()), file);
        return 0;
    }
    const std::string text = DescribeImage(bytes.data(), IMAGE_CAPACITY, length, FirmwareKindOfPath(file.c_str()),
                                           file.c_str());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

namespace {

const char* StatusName(int status) {
    switch (status) {
        case EXIT_UPGRADED: return "ok";
        case EXIT_FAILED: return "failed";
        case EXIT_NO_DEVICE: return "no-device";
        default: return "not-sent";
    }
}

// Everything from loading the file to the worker's end; one of the exit statuses.
// reason: why the driver failed, when it did.
int UpgradeSteps(const FlashOptions& options, TerminalEngine& terminal, std::unique_ptr<RunDisplay>& display,
                 double& seconds, std::string& reason) {
    HeadlessEngine& engine = terminal.engine;
    if (!LoadOrSay(options.file)) return EXIT_NOT_SENT;

    int sendButton = REPROG;
    if (options.applcode) {
        if (firmwareImage.kind == IMAGE_KIND_DIRECT) {
            std::fprintf(stderr, "zal-flash: the application code is changed with a segmented image, "
                                 "not a direct (.zal) one\n");
            return EXIT_NOT_SENT;
        }
        if (settings.serviceAccessCode[0] == 0) {
            std::fprintf(stderr, "zal-flash: the service mode is not set up: settings.ini has no "
                                 "ServiceAccessCode (zal-flash --hash-access-code makes one)\n");
            return EXIT_NOT_SENT;
        }
        if (!options.yes && !StdinIsTerminal()) {
            std::fprintf(stderr, "zal-flash: --applcode needs a confirmation: answer it on a terminal or pass --yes\n");
            return EXIT_NOT_SENT;
        }
        if (!UnlockServiceMode(engine)) return EXIT_NOT_SENT;
        terminal.confirmWithoutAsking = options.yes;
        sendButton = APPLCODE;
    }
    if (TerminationRequest() != 0) return EXIT_NOT_SENT;

    display = std::make_unique<RunDisplay>(firmwareImage.length, StderrIsTerminal(), options.json);
    display->Follow(engine);

    if (!StartUpgradeWorker()) {
        std::fprintf(stderr, "zal-flash: the upgrade worker could not be started\n");
        return EXIT_NOT_SENT;
    }
    const double started = Timer();
    const unsigned runsBefore = UpgradeRunsStarted();
    engine.Commit(relPanelHandle, sendButton);
    engine.RunPosted();
    // The worker may have run the whole upgrade and cleared the command already: what it picked
    // up tells whether anything was posted, not the command's state now.
    const bool posted = upgradeState.command.load() != 0 || UpgradeRunsStarted() != runsBefore;
    if (!posted && TerminationRequest() == 0) std::fprintf(stderr, "zal-flash: not confirmed; nothing was sent\n");

    // A request to end the program (Ctrl-C, a closed terminal, SIGTERM, a reader gone) ends the
    // upgrade the way Abort does, kept raised so every stage left is given up.
    while (posted && UpgradeUnderway()) {
        if (TerminationRequest() != 0) upgradeState.abortRequest.store(1);
        display->NotePhase();
        ProcessSystemEvents();
    }
    StopUpgradeWorker(false, false);
    engine.SetObserver(nullptr);
    display->bar.Clear();
    // "Transmission FAILED!" ends without a line feed: on a terminal, the prompt goes below it.
    if (display->bar.LogMidLine() && !options.json && isatty(STDOUT_FILENO) && StderrIsTerminal())
        std::fputc('\n', stderr);
    seconds = Timer() - started;

    if (!posted) return EXIT_NOT_SENT;
    if (deviceLink.openFailed) {
        reason = UsbLastFailureReason();
        std::fprintf(stderr, "zal-flash: no device could be found or opened on %s%s%s\n",
                     PrintableText(options.device).c_str(), reason.empty() ? "" : ": ", PrintableText(reason).c_str());
        return EXIT_NO_DEVICE;
    }
    int status = upgradeState.result.load() == 0 ? EXIT_UPGRADED : EXIT_FAILED;
    if (deviceLink.pinsLeftChanged || deviceLink.pinsAwaitReplug) status = EXIT_FAILED;
    // Whatever failed below the upgrade says why (an EEPROM that reads back different, a request
    // the chip refused, a cable pulled), the close that puts the pins back included.
    if (status == EXIT_FAILED) reason = UsbLastFailureReason();
    if (!reason.empty())
        std::fprintf(stderr, "zal-flash: %s: %s\n", PrintableText(options.device).c_str(), PrintableText(reason).c_str());
    if (deviceLink.pinsLeftChanged) {
        std::fprintf(stderr, "zal-flash: the converter's pins could not be put back to the direct configuration; "
                             "run an upgrade on it again before using it elsewhere\n");
    } else if (deviceLink.pinsAwaitReplug) {
        std::fprintf(stderr, "zal-flash: the converter's EEPROM holds the direct configuration again, but the port "
                             "reset that applies it failed; unplug the converter and plug it in again before using "
                             "it elsewhere\n");
    }
    return status;
}

// The end of a run, whatever it was: the summary line, the `result` event and the history row.
void ReportRun(const FlashOptions& options, int status, double seconds, const std::string& startedAt,
               const std::string& log, const std::string& reason) {
    const bool loaded = firmwareImage.loaded != 0 && options.file == firmwareImage.path;
    UpgradeRecord record = NewUpgradeRecord("zal-flash", options.device, options.file,
                                            loaded ? firmwareImage.bytes : nullptr, firmwareImage.length,
                                            FirmwareKindOfPath(options.file.c_str()) == IMAGE_KIND_DIRECT, options.applcode);
    record.startedAt = startedAt;
    record.converter = status == EXIT_NO_DEVICE || status == EXIT_NOT_SENT ? "" : deviceLink.serialNumber;
    record.status = StatusName(status);
    record.failureClass = status == EXIT_FAILED ? upgradeState.result.load() : 0;
    record.log = log;

    const char* verdict = TerminationRequest() != 0 ? "interrupted"
                          : status == EXIT_UPGRADED ? "upgraded"
                          : status == EXIT_FAILED   ? "FAILED"
                                                    : "nothing sent";
    if (status == EXIT_UPGRADED || status == EXIT_FAILED)
        std::fprintf(stderr, "zal-flash: %s (%u bytes, %s) to %s in %.1f s: %s\n", PrintableText(options.file).c_str(),
                     static_cast<unsigned>(record.imageLength), record.imageKind.c_str(),
                     PrintableText(options.device).c_str(), seconds, verdict);
    if (options.json) {
        JsonEvent event = NewJsonEvent("result");
        event["status"] = record.status;
        event["class"] = record.failureClass;
        event["seconds"] = std::round(seconds * 1000.0) / 1000.0;
        event["device"] = record.device;
        event["converter"] = record.converter;
        if (!reason.empty()) PutJsonText(event, "reason", reason);
        JsonEvent image;
        PutJsonText(image, "path", record.imagePath);
        image["sha256"] = record.imageSha256;
        image["kind"] = record.imageKind;
        image["length"] = record.imageLength;
        event["image"] = image;
        EmitJsonEvent(event);
    }
    record.station = options.station;
    if (!options.historyPath.empty()) {
        std::string error;
        if (!AppendUpgradeRecord(options.historyPath, record, &error))
            std::fprintf(stderr, "zal-flash: the upgrade history was not written: %s\n", error.c_str());
        else if (!options.historyServer.empty())
            SendHistoryToServer("zal-flash", options.historyServer, options.historyPath);
    }
}

}  // namespace

void ReportDeviceNotUsable(const FlashOptions& options, const std::string& reason) {
    if (!options.json) return;
    JsonEvent event = NewJsonEvent("result");
    event["status"] = "not-sent";
    event["class"] = 0;
    event["seconds"] = 0.0;
    event["device"] = options.device;
    event["converter"] = "";
    PutJsonText(event, "reason", reason);
    EmitJsonEvent(event);
}

int RunFlashUpgrade(const FlashOptions& options) {
    const std::string startedAt = UtcNowIso8601();
    TerminalEngine terminal(options.json);
    std::unique_ptr<RunDisplay> display;
    double seconds = 0;
    std::string reason;
    const int status = UpgradeSteps(options, terminal, display, seconds, reason);
    ReportRun(options, status, seconds, startedAt, display ? display->log : "", reason);
    return status;
}
