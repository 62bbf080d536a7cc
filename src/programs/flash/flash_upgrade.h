// One upgrade from the terminal, through the same start-up, callbacks, worker, procedures and
// link as the window, on the headless engine.
#pragma once

#include <string>

// Exit statuses.
constexpr int kExitUpgraded = 0;
constexpr int kExitFailed = 1;    // the upgrade ran and failed
constexpr int kExitNotSent = 2;   // usage, file not loaded, wrong access code, not confirmed
constexpr int kExitNoDevice = 3;  // nothing was sent: no device could be found or opened

struct FlashOptions {
    std::string file;
    std::string device;         // the device string, for the messages and the history
    bool json = false;          // events as JSON lines on standard output instead of the log
    std::string historyPath;    // where the run is recorded; empty: nowhere
    std::string historyServer;  // the line's history server the record then goes to; empty: none
    std::string station;        // this station's name there
    bool applcode = false;
    bool yes = false;
};

// One of the exit statuses above. A request to end the program (TerminationRequest) ends the
// upgrade the way Abort does; the caller then ends by that signal.
int RunFlashUpgrade(const FlashOptions& options);
// A device that could not be selected still gets its one `result` event with --json.
void ReportDeviceNotUsable(const FlashOptions& options, const std::string& reason);
// --info: prints what the image holds. 0, or 2 when the file cannot be loaded.
int RunFlashInfo(const std::string& file, bool json);
