// On Windows one zal-flash upgrades one device: the children of a parallel run are started and
// watched with fork, pipes and signals, which Windows does not have. A production line there runs
// one zal-flash per converter instead (a batch file's `start` runs them side by side).
#include "programs/flash/parallel_flash.h"

#include <cstdio>

int RunParallelFlash(const FlashOptions& /*options*/, const std::vector<std::string>& devices,
                     const char* /*program*/) {
    std::fprintf(stderr,
                 "zal-flash: %zu devices at once is not available on Windows: run one zal-flash for each "
                 "device (e.g. start zal-flash --device serial:COM3 FILE)\n",
                 devices.size());
    return EXIT_NOT_SENT;
}
