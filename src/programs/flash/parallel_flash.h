// Several devices at once: one child process each, running the ordinary single-device upgrade
// (the core keeps its one-device globals), all at the same time. Each log line is shown with its
// device, --json events carry `device`, and a table of verdicts ends the run.
#pragma once

#include <string>
#include <vector>

#include "programs/flash/flash_upgrade.h"

// program: this program's own path, to start the children with. Returns 0 when every device was
// upgraded, else the highest exit status of the children.
int RunParallelFlash(const FlashOptions& options, const std::vector<std::string>& devices, const char* program);
