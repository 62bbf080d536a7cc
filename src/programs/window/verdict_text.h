// What an upgrade came to, said in the operator's words: the verdict above the log.
#pragma once

#include <string>

#include "upgrade/transfer_outcome.h"

// The verdict in the active language (message rows): success with bytes and time, or which stage
// failed; a second line may carry the system's own reason why the device could not be opened.
std::string VerdictText(const TransferOutcome& outcome);
