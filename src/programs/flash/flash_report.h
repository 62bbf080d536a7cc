// The end of a zal-flash run, whatever it was: what is said on standard error, the summary line,
// the `result` event and the history row, all from the run's outcome.
#pragma once

#include <optional>
#include <string>

#include "programs/flash/flash_upgrade.h"
#include "upgrade/transfer_outcome.h"

// The exit status of a run that went to the worker: from the one verdict every front end uses.
int ExitStatusOf(const TransferOutcome& outcome);
// Says on standard error what a run that reached the device left behind: no device and why, the
// driver's reason for a failure, a converter left with changed pins.
void SayOutcome(const FlashOptions& options, const TransferOutcome& outcome);
// outcome: absent when nothing was sent. log: the run's log as shown.
void ReportRun(const FlashOptions& options, int status, const std::optional<TransferOutcome>& outcome,
               const std::string& startedAt, const std::string& log);
