// --sync-history: the upgrades waiting in the station's local history go to the history server.
#pragma once

#include "history/history_target.h"

// 0 when none is left waiting, 1 when some still wait (the reason on standard error).
int SyncHistoryCommand(const HistoryTarget& target);
