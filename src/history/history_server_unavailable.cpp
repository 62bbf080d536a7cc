// A build without libpq still knows a server's address when it sees one, and refuses it plainly
// rather than taking it for a file name.
#include "history/history_server.h"

#ifndef ZAL_HAVE_LIBPQ

namespace {

bool Unavailable(std::string* error) {
    if (error) *error = ZAL_NO_LIBPQ_REASON;
    return false;
}

}  // namespace

bool CheckHistoryServer(const std::string&, std::string* error) { return Unavailable(error); }

std::string HistoryServerName(const std::string&) { return "the history server"; }

bool SendWaitingUpgradeRecords(const std::string&, const std::string&, HistorySync*, std::string* error, double) {
    return Unavailable(error);
}

void GiveUpHistoryServerWaits(bool) {}

bool ReadServerUpgradeRecords(const std::string&, int, const std::string&, std::vector<UpgradeRecord>*,
                              std::string* error) {
    return Unavailable(error);
}

#endif
