// What an upgrade came to, and the one judgement every front end derives its words from: the
// window's verdict, zal-flash's exit status and `--json` result, the history's status.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Why a procedure failed. The numbers are what the history and `--json` have always stored in
// `class`, so they never change; the names go beside them (`class_name`).
enum class FailureClass : int {
    None = 0,
    // 1 is never set.
    RateRefused = 2,   // the converter refused the direct upgrade's line speed
    NotDelivered = 3,  // the device could not be opened; segmented: not all of the image went out
                       // (a frame lost, an abort, a damaged segment table, no segment to send)
    Refused = 4,       // direct: the device never asked for the image, refused a block ten
                       // times, or did not acknowledge the end of transmission
    NoReply = 5,       // direct: no reply to a block could be read (time-out, abort, driver)
    NoEndReply = 6,    // direct: the end of transmission could not be sent or answered
};

// "none", "rate-refused", "not-delivered", "refused", "no-reply", "no-end-reply"; "unknown" for a
// number no procedure sets (a row written by something else).
const char* FailureClassName(int failureClass);

struct TransferOutcome {
    uint8_t command = 0;
    bool opened = false;  // the device was opened
    FailureClass failureClass = FailureClass::None;
    int failedPhase = 0;           // UpgradePhase in which it first failed
    bool aborted = false;          // something was given up at the operator's request
    bool pinsLeftChanged = false;  // the converter's pins could not be put back
    bool pinsAwaitReplug = false;  // back in the EEPROM, not applied: the port reset failed
    bool pinsUnconfirmed = false;  // segmented: the bus pins were written, but nothing confirmed the
                                   // converter took them up (its port could not be cycled, and the
                                   // site does not say a USB reset is enough): the device may have
                                   // received nothing; failureReason says why and what to do
    bool direct = false;           // a ".zal" image (XMODEM), else segmented
    uint32_t imageLength = 0;
    uint32_t bytesSent = 0;     // image bytes that went out (acknowledged, for XMODEM)
    double seconds = 0;         // from the command's pick-up to the procedure's end
    std::time_t startedAt = 0;  // when the command was picked up
    bool deviceBusy = false;    // the open failed because another program holds the device
    std::string failureReason;  // what the driver said of a failed open or a failed call, if anything
    std::string converter;      // serial number of the converter used, when opened
};

enum class Verdict { Upgraded, Failed, NoDevice };

// Upgraded only when the procedure succeeded, the converter's pins were known to be switched and
// it was left as found.
Verdict VerdictOf(const TransferOutcome& outcome);
// The history's and `--json`'s status: "ok", "failed", "no-device".
const char* VerdictName(Verdict verdict);
// The failure class as recorded: the procedure's class for a failed run, else 0.
int RecordedFailureClass(const TransferOutcome& outcome);
