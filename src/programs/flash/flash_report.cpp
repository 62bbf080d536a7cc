/*
 * Tells how an upgrade run ended: on standard error for the user, as a JSON result event if asked
 * for, and as a record in the history. ReportRun builds one record and feeds the event and the
 * history from it, so the two agree. SayOutcome gives the reasons and the pin warnings, and
 * ExitStatusOf maps an outcome to the program's exit status.
 */
#include "programs/flash/flash_report.h"

#include <cstdio>

#include "app/firmware_file.h"
#include "app/printable_text.h"
#include "history/history_sending.h"
#include "history/upgrade_history.h"
#include "history/upgrade_record_of_outcome.h"
#include "programs/flash/json_events.h"
#include "platform/os/termination_signals.h"
#include "upgrade/firmware_image.h"

namespace {

const char* StatusName(int status) {
    switch (status) {
    case kExitUpgraded: return "ok";
    case kExitFailed: return "failed";
    case kExitNoDevice: return "no-device";
    default: return "not-sent";
    }
}

// A termination request wins over the status, so a run that was stopped reads "interrupted" and
// not "FAILED".
const char* SummaryVerdict(int status) {
    if (TerminationRequest() != 0) return "interrupted";
    switch (status) {
    case kExitUpgraded: return "upgraded";
    case kExitFailed: return "FAILED";
    default: return "nothing sent";
    }
}

}  // namespace

// Any verdict other than Upgraded and NoDevice ends as kExitFailed.
int ExitStatusOf(const TransferOutcome& outcome) {
    switch (VerdictOf(outcome)) {
    case Verdict::Upgraded: return kExitUpgraded;
    case Verdict::NoDevice: return kExitNoDevice;
    case Verdict::Failed: break;
    }
    return kExitFailed;
}

// With a device that was not opened the message ends there, and no pin warning follows. Otherwise
// at most one of the two warnings is printed, pinsLeftChanged before pinsAwaitReplug.
void SayOutcome(const FlashOptions& options, const TransferOutcome& outcome) {
    const std::string device = PrintableText(options.device);
    const std::string& reason = outcome.failureReason;
    if (!outcome.opened) {
        std::fprintf(stderr, "zal-flash: no device could be found or opened on %s%s%s\n", device.c_str(),
                     reason.empty() ? "" : ": ", PrintableText(reason).c_str());
        return;
    }
    if (!reason.empty()) std::fprintf(stderr, "zal-flash: %s: %s\n", device.c_str(), PrintableText(reason).c_str());
    if (outcome.pinsLeftChanged) {
        std::fprintf(stderr,
                     "zal-flash: the converter's pins could not be put back to the direct configuration; "
                     "run an upgrade on it again before using it elsewhere\n");
    } else if (outcome.pinsAwaitReplug) {
        std::fprintf(stderr,
                     "zal-flash: the converter's EEPROM holds the direct configuration again, but the port "
                     "reset that applies it failed; unplug the converter and plug it in again before using "
                     "it elsewhere\n");
    }
}

void ReportRun(const FlashOptions& options, int status, const std::optional<TransferOutcome>& outcome,
               const std::string& startedAt, const std::string& log) {
    // The loaded image is shared by the whole program, so its path is compared with this run's
    // file: after a failed load, for instance, it may not be this run's image, and its bytes must
    // not enter the record.
    const bool loaded = firmwareImage.loaded != 0 && options.file == firmwareImage.path;
    const uint8_t* bytes = loaded ? firmwareImage.bytes : nullptr;
    UpgradeRecord record;
    if (outcome) {
        record = RecordOfOutcome(*outcome, "zal-flash", options.device, options.file, bytes, firmwareImage.length);
    } else {
        // Without an outcome no transfer reported back, so the record is made from the options and
        // its status from the exit status.
        record = NewUpgradeRecord("zal-flash", options.device, options.file, bytes, firmwareImage.length,
                                  FirmwareKindOfPath(options.file.c_str()) == kImageKindDirect, options.applcode);
        record.status = StatusName(status);
    }
    // The run's own start, the image's load and the device's opening included.
    record.startedAt = startedAt;
    // Set after both branches, so the start and the log passed in replace whatever the record was
    // built with.
    record.log = log;
    const double seconds = outcome ? outcome->seconds : 0.0;

    // Only a run that ended as upgraded or failed gets the summary line; for the other statuses
    // there was no transfer to sum up.
    if (status == kExitUpgraded || status == kExitFailed)
        std::fprintf(stderr, "zal-flash: %s (%u bytes, %s) to %s in %.1f s: %s\n", PrintableText(options.file).c_str(),
                     static_cast<unsigned>(record.imageLength), record.imageKind.c_str(),
                     PrintableText(options.device).c_str(), seconds, SummaryVerdict(status));
    if (options.json) {
        ResultFacts facts;
        facts.status = record.status;
        facts.failureClass = record.failureClass;
        facts.seconds = seconds;
        facts.device = record.device;
        facts.converter = record.converter;
        // The reason comes from the outcome alone: without one the event carries the default of
        // ResultFacts.
        if (outcome) facts.reason = outcome->failureReason;
        JsonEvent event = NewResultEvent(facts);
        JsonEvent image;
        PutJsonText(image, "path", record.imagePath);
        image["sha256"] = record.imageSha256;
        image["kind"] = record.imageKind;
        image["length"] = record.imageLength;
        event["image"] = image;
        EmitJsonEvent(event);
    }
    record.station = options.station;
    // An empty history path turns off the sending as well, since what is sent is the history file.
    if (options.historyPath.empty()) return;
    std::string error;
    // The server is contacted only once the record is in the local file. A failed write is
    // reported but leaves the exit status as it was, because this function returns none.
    if (!AppendUpgradeRecord(options.historyPath, record, &error))
        std::fprintf(stderr, "zal-flash: the upgrade history was not written: %s\n", error.c_str());
    else if (!options.historyServer.empty())
        SendHistoryToServer("zal-flash", options.historyServer, options.historyPath);
}

// Writes a JSON event and nothing else: no history record is made, and without JSON the call does
// nothing.
void ReportDeviceNotUsable(const FlashOptions& options, const std::string& reason) {
    if (!options.json) return;
    ResultFacts facts;
    facts.status = "not-sent";
    facts.device = options.device;
    facts.reason = reason;
    EmitJsonEvent(NewResultEvent(facts));
}
