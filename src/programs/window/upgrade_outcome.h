// What an upgrade came to, taken on the worker's thread the moment it has ended, and said in the
// operator's words: the verdict above the log, the history's status, the device line's state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct UpgradeOutcome {
    bool opened = false;          // the device was opened
    int failureClass = 0;         // 0: the procedure succeeded
    int failedPhase = 0;          // UpgradePhase in which it first failed
    bool aborted = false;         // something was given up at the operator's request
    bool pinsLeftChanged = false;
    bool pinsAwaitReplug = false;  // back in the EEPROM, not applied: the port reset failed
    bool direct = false;          // a ".zal" image (XMODEM), else segmented
    uint32_t bytes = 0;           // the image's length
    long seconds = 0;             // from the command's pick-up to the end
    bool deviceBusy = false;      // the open failed because another program holds the device
    std::string openFailure;      // why the device could not be opened, in the OS's or library's words
};

// Worker thread, in the upgrade-ended handler: nothing has changed the image copy, the link or the
// result yet.
UpgradeOutcome TakeUpgradeOutcome(std::time_t started);

bool Succeeded(const UpgradeOutcome& outcome);
// The history's status: "ok", "failed" or "no-device".
const char* HistoryStatus(const UpgradeOutcome& outcome);
// The verdict in the active language (message rows): success with bytes and time, or which stage
// failed; a second line may carry the system's own reason.
std::string VerdictText(const UpgradeOutcome& outcome);
