// --show-history: the last upgrades of the history, as a table or as JSON lines.
#pragma once

#include <string>

int ShowHistoryCommand(const std::string& path, int count, bool json);
