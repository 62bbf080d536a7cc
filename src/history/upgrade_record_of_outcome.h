// The history's record of an upgrade that ran, made the same way by every front end.
#pragma once

#include <cstdint>
#include <string>

#include "history/upgrade_history.h"
#include "upgrade/transfer_outcome.h"

// What NewUpgradeRecord fills (the image kind and command taken from the outcome), with all the
// outcome tells: when it started, the converter, the status and the failure class. The caller
// adds the station and the log.
UpgradeRecord RecordOfOutcome(const TransferOutcome& outcome, const std::string& program, const std::string& device,
                              const std::string& imagePath, const uint8_t* bytes, uint32_t length);
