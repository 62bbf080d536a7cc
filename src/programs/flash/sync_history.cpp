/*
 * Makes one attempt to send the waiting records and turns its outcome into messages and an exit
 * status.
 */
#include "programs/flash/sync_history.h"

#include <cstdio>

#include "history/history_server.h"

int SyncHistoryCommand(const HistoryTarget& target) {
    HistorySync sync;
    std::string error;
    const bool done = SendWaitingUpgradeRecords(target.server, target.localPath, &sync, &error);
    if (!done) std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
    std::fprintf(stderr, "zal-flash: %d upgrade%s sent to %s; %lld still wait%s in %s\n", sync.sent,
                 sync.sent == 1 ? "" : "s", HistoryServerName(target.server).c_str(),
                 static_cast<long long>(sync.waiting), sync.waiting == 1 ? "s" : "", target.localPath.c_str());
    // A send that succeeds but leaves 3 records waiting still returns 1.
    return done && sync.waiting == 0 ? 0 : 1;
}
