// --show-history: the last upgrades of the history, as a table or as JSON lines. With a history
// server, the line's upgrades as the server holds them (all stations, or --station's), and how
// many of this station's wait in the local history to be sent.
#pragma once

#include <string>

#include "history/history_target.h"

// 0, or 1 when the history cannot be read; 2 for --station without a server.
int ShowHistoryCommand(const HistoryTarget& target, int count, const std::string& station, bool json);
