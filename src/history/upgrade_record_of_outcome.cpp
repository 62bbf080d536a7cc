/*
 * Starts from the record NewUpgradeRecord makes, then sets the start time, converter, status and
 * failure class from the outcome; the verdict and failure class are worked out from the outcome as
 * a whole.
 */
#include "history/upgrade_record_of_outcome.h"

#include "upgrade/upgrade_state.h"

UpgradeRecord RecordOfOutcome(const TransferOutcome& outcome, const std::string& program, const std::string& device,
                              const std::string& imagePath, const uint8_t* bytes, uint32_t length) {
    UpgradeRecord record =
        NewUpgradeRecord(program, device, imagePath, bytes, length, outcome.direct, outcome.command == CMD_APPLCODE);
    record.startedAt = UtcIso8601(outcome.startedAt);
    record.converter = outcome.converter;
    record.status = VerdictName(VerdictOf(outcome));
    record.failureClass = RecordedFailureClass(outcome);
    return record;
}
