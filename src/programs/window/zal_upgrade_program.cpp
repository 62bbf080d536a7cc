#include "programs/window/zal_upgrade_program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/output_files.h"
#include "app/panel_ids.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/transfer_log_text.h"
#include "history/history_sending.h"
#include "history/history_target.h"
#include "history/upgrade_history.h"
#include "history/upgrade_record_of_outcome.h"
#include "platform/engine/engine.h"
#include "platform/os/file_access.h"
#include "platform/os/termination_signals.h"
#include "platform/usb/usb_driver.h"
#include "programs/entry_guard.h"
#include "programs/window/files_given.h"
#include "programs/window/transfer_watch.h"
#include "programs/window/window_shell.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"

namespace {

// The window's history: where to record (empty: nowhere; a server after the local file) and the
// device in use (Change... may choose another).
std::mutex deviceMutex;
HistoryTarget history;
std::string deviceString;

std::string DeviceString() {
    std::lock_guard lock(deviceMutex);
    return deviceString;
}

// What the window takes from every upgrade: the banner, rate and device line follow it, and once it
// has ended it is recorded with the log as it was written since it started.
class WindowTransferView final : public TransferLogView {
public:
    void LogText(const std::string& text, LogPlace place) override {
        std::lock_guard lock(logMutex_);
        if (place == LogPlace::Afresh) log_.clear();
        log_ += text;
    }
    void Started(const TransferStart& start) override {
        {
            std::lock_guard lock(logMutex_);
            log_.clear();
        }
        watched_transfer::Started(start);
    }
    void Phase(UpgradePhase phase) override { watched_transfer::Phase(phase); }
    void Progress(uint32_t, uint32_t total, uint32_t overall, bool) override {
        watched_transfer::Progress(overall, total);
    }
    void Ended(const TransferOutcome& outcome) override {
        watched_transfer::Ended(outcome);
        Record(outcome);
    }

private:
    // On the worker's thread, where nothing may escape: an exception would end the program. A
    // history that cannot be written is said on standard error and in a popup the window shows
    // when it gets to it: waiting for the popup here would hold the worker on the window's thread,
    // which may be ending the program.
    void Record(const TransferOutcome& outcome) {
        try {
            RecordOrThrow(outcome);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zal-upgrade: the upgrade history was not written: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "zal-upgrade: the upgrade history was not written\n");
        }
    }
    void RecordOrThrow(const TransferOutcome& outcome) {
        if (history.localPath.empty()) return;
        UpgradeRecord record =
            RecordOfOutcome(outcome, "zal-upgrade", DeviceString(), sendImage.path, sendImage.bytes, sendImage.length);
        record.station = history.station;
        {
            std::lock_guard lock(logMutex_);
            record.log = std::exchange(log_, std::string());
        }
        std::string error;
        if (!AppendUpgradeRecord(history.localPath, record, &error)) {
            std::fprintf(stderr, "zal-upgrade: the upgrade history was not written: %s\n", error.c_str());
            watched_transfer::HistoryNotWritten(error);
        } else if (!history.server.empty()) {
            // The worker is free for the next upgrade, and the window may close, while the server is slow.
            SendHistoryToServerInBackground("zal-upgrade", history.server, history.localPath);
        }
    }

    std::mutex logMutex_;
    std::string log_;
};

int RunWindowProgram(int argc, char** argv, WindowShell& shell) {
    // Before any file is opened: a trace must never take the number of a closed standard stream.
    KeepStandardDescriptorsOpen();
    // A logout or a closed terminal ends a running upgrade the way Abort does, then the program.
    CatchTerminationSignals();
    // Until the window runs its loop nothing needs cleaning up: a request ends the program at once,
    // a start-up popup open or not.
    EndAtOnceOnTermination(true);
    SetEngine(&shell.WindowEngine());

    LoadSettings();
    const char* deviceOverride = std::getenv("ZAL_DEVICE");
    const std::string device = deviceOverride && *deviceOverride ? deviceOverride : settings.device;
    deviceString = device;
    std::string error;
    // A server that cannot be used is said once the window is up; the station's own history is
    // kept all the same.
    if (!ChooseHistoryTarget("", settings.history, settings.station, &history, &error)) {
        AddStartupMessage("History", error);
        history.localPath = DefaultHistoryPath();
    }
    const char* trace = std::getenv("ZAL_TRACE");
    std::string tracePath = trace ? trace : "";
    // Opening the trace truncates it and the history rewrites its file: neither may be the image
    // given to load, the other one, or anything but a regular file.
    const std::vector<std::string> filesGiven = FilesGiven(argc, argv);
    const OutputFileCheck outputs =
        CheckOutputFiles(filesGiven.empty() ? "" : filesGiven.front(), tracePath, history.localPath);
    if (!outputs.trace.empty()) {
        AddStartupMessage("USB", "The driver trace is not written: " + outputs.trace + ".");
        tracePath.clear();
    }
    if (!outputs.history.empty()) {
        AddStartupMessage("USB", "The upgrade history is not written: " + outputs.history + ".");
        history = HistoryTarget{};
    }
    WindowTransferView transferView;
    ReportTransfersAlsoTo(&transferView);
    // Also when an exception leaves: no upgrade outlives the view it reports to, and no sending
    // the history it writes.
    struct Teardown {
        ~Teardown() {
            StopUpgradeWorker(RunningUpgrade::Aborted, WhileWaiting::Sleep);
            ReportTransfersAlsoTo(nullptr);
            StopHistorySending();
        }
    } teardown;
    shell.InstallAdditions({device,
                            [](const std::string& chosen) {
                                std::lock_guard lock(deviceMutex);
                                deviceString = chosen;
                            },
                            filesGiven});
    // A device that cannot be used is reported once the window is up; the program still runs,
    // and an upgrade then fails to open the device and says so in the log.
    if (UsbSelectDevice(device, &error) != 0) AddStartupMessage("USB", error);

    if (!tracePath.empty() && UsbSetTrace(tracePath) != 0)
        AddStartupMessage("USB", "The driver trace cannot be written to " + tracePath + ".");

    const int exitCode = AppMain(argc, argv);
    ReportTransfersAlsoTo(nullptr);
    StopHistorySending();
    SetEngine(nullptr);
    if (const int signalNumber = TerminationRequest()) {
        UsbSetTrace("");
        EndBySignal(signalNumber);
    }
    return exitCode;
}

}  // namespace

int RunZalUpgrade(int argc, char** argv, WindowShell& shell) {
    // An exception is no way to end: said, and the program ends as a failed one.
    return RunCatchingEverything(
        "zal-upgrade", 1, [&] { return RunWindowProgram(argc, argv, shell); }, [] { SetEngine(nullptr); });
}
