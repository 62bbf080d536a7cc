// The files a program writes beside the device: the driver trace and the upgrade history. Opening
// either truncates or rewrites it, so neither may name the firmware image, the other one, or
// anything but a regular file (a FIFO would hold the program in open(), a device would be written
// to). Both programs check them here before opening anything for writing.
#pragma once

#include <string>

struct OutputFileCheck {
    std::string trace;    // why the trace may not be written there; empty: it may
    std::string history;  // the same for the history
    bool Fine() const { return trace.empty() && history.empty(); }
};

// Empty paths are not checked; history is the local history file (a server has none to check).
// firmware may be empty (none chosen yet).
OutputFileCheck CheckOutputFiles(const std::string& firmware, const std::string& trace, const std::string& history);
