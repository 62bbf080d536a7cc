#include "history/history_sending.h"

#include <cstdio>

#include "history/history_server.h"

bool SendHistoryToServer(const char* program, const std::string& server, const std::string& localPath) {
    HistorySync sync;
    std::string error;
    if (SendWaitingUpgradeRecords(server, localPath, &sync, &error)) return true;
    if (sync.waiting > 0)
        std::fprintf(stderr, "%s: %lld upgrade%s wait%s in %s for the history server: %s\n", program,
                     static_cast<long long>(sync.waiting), sync.waiting == 1 ? "" : "s", sync.waiting == 1 ? "s" : "",
                     localPath.c_str(), error.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
}
