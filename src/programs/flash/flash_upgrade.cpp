#include "programs/flash/flash_upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "app/access_code.h"
#include "app/firmware_file.h"
#include "app/image_info.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/send_buttons.h"
#include "app/settings.h"
#include "app/startup.h"
#include "link/device_link.h"
#include "platform/engine/headless_engine.h"
#include "platform/os/termination_signals.h"
#include "platform/usb/usb_driver.h"
#include "programs/flash/progress_bar.h"
#include "programs/flash/terminal_input.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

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

// Writes the log to standard output. A reader that went away (EPIPE) asks the program to end, as
// SIGPIPE would have; the upgrade then ends the way Abort ends it, and nothing more is written.
void WriteLog(const std::string& text) {
    static bool readerGone = false;
    if (readerGone || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        if (errno == EPIPE) {
            readerGone = true;
            NoteTerminationRequest(SIGPIPE);
        }
        clearerr(stdout);
    }
}

// The log box goes to standard output byte for byte; the progress display to standard error.
void FollowThePanel(HeadlessEngine& engine, ProgressBar& bar, bool drawBar) {
    engine.SetObserver([&bar, drawBar](const HeadlessEngine::ControlChange& change) {
        if (change.panel != relPanelHandle) return;
        if (change.control == SERIAL &&
            (change.change == HeadlessEngine::Change::Reset || change.change == HeadlessEngine::Change::Append)) {
            if (bar.Shown()) bar.Clear();
            WriteLog(change.text);
            if (!change.text.empty()) bar.LogWritten(change.text.back() == '\n');
        } else if (drawBar && change.control == STATO) {
            if (change.change == HeadlessEngine::Change::Number) bar.Show(change.number, Timer());
            if (change.change == HeadlessEngine::Change::Visible && change.number == 0) bar.Clear();
        }
    });
}

// Why a file cannot be loaded, in the system's words, for the line beside the popup's text.
std::string WhyNotLoadable(const std::string& file, bool forWriting = true) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return "it is a directory";
    if (!S_ISREG(status.st_mode)) return "it is not a regular file";
    const int fd = open(file.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (forWriting && (error == EACCES || error == EROFS))
            return std::string(std::strerror(error)) + " (the file must be readable and writable)";
        return std::strerror(error);
    }
    close(fd);
    return "it could not be read";
}

// Loads the file as Browse... does, the send buttons following.
bool LoadOrSay(const std::string& file) {
    const FirmwareChoice choice = LoadFirmwareFile(file.c_str());
    EnableSendButtons();
    if (choice == FirmwareChoice::Loaded) return true;
    std::fprintf(stderr, "zal-flash: %s could not be loaded as a firmware file: %s\n", file.c_str(),
                 WhyNotLoadable(file).c_str());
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

int RunFlashInfo(const std::string& file) {
    // Looking at a file only reads it: a read-only image can be inspected, and nothing is loaded.
    std::vector<uint8_t> bytes(IMAGE_CAPACITY + IMAGE_SPARE, 0);
    uint32_t length = 0;
    if (!ReadFirmwareFileOnly(file.c_str(), bytes.data(), length)) {
        std::fprintf(stderr, "zal-flash: %s cannot be read: %s\n", file.c_str(), WhyNotLoadable(file, false).c_str());
        return EXIT_NOT_SENT;
    }
    const std::string text = DescribeImage(bytes.data(), IMAGE_CAPACITY, length, FirmwareKindOfPath(file.c_str()),
                                           file.c_str());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int RunFlashUpgrade(const FlashOptions& options) {
    TerminalEngine terminal;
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

    ProgressBar bar(firmwareImage.length);
    FollowThePanel(engine, bar, StderrIsTerminal());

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
    while (posted && (upgradeState.command.load() != 0 || UpgradeWorkerBusy())) {
        if (TerminationRequest() != 0) upgradeState.abortRequest.store(1);
        ProcessSystemEvents();
    }
    StopUpgradeWorker(false, false);
    engine.SetObserver(nullptr);
    bar.Clear();
    // "Transmission FAILED!" ends without a line feed: on a terminal, the prompt goes below it.
    if (bar.LogMidLine() && isatty(STDOUT_FILENO) && StderrIsTerminal()) std::fputc('\n', stderr);

    if (!posted) return EXIT_NOT_SENT;
    const double seconds = Timer() - started;
    if (deviceLink.openFailed) {
        const std::string reason = UsbLastFailureReason();
        std::fprintf(stderr, "zal-flash: no device could be found or opened on %s%s%s\n", options.device.c_str(),
                     reason.empty() ? "" : ": ", reason.c_str());
        return EXIT_NO_DEVICE;
    }
    int status = upgradeState.result.load() == 0 ? EXIT_UPGRADED : EXIT_FAILED;
    if (deviceLink.pinsLeftChanged) {
        std::fprintf(stderr, "zal-flash: the converter's pins could not be put back to the direct configuration; "
                             "run an upgrade on it again before using it elsewhere\n");
        status = EXIT_FAILED;
    }
    const char* verdict = TerminationRequest() != 0 ? "interrupted"
                          : status == EXIT_UPGRADED ? "upgraded"
                                                    : "FAILED";
    std::fprintf(stderr, "zal-flash: %s (%u bytes, %s) to %s in %.1f s: %s\n", firmwareImage.path,
                 static_cast<unsigned>(firmwareImage.length),
                 firmwareImage.kind == IMAGE_KIND_DIRECT ? "direct" : "segmented", options.device.c_str(), seconds,
                 verdict);
    return status;
}
