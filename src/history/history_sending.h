// What both front ends do once an upgrade is in the local history: the rows waiting for the line's
// history server go to it, and a server that is away is said on standard error, never more.
#pragma once

#include <string>

// Sends the waiting rows; false when some are still waiting (said on standard error, prefixed
// with program).
bool SendHistoryToServer(const char* program, const std::string& server, const std::string& localPath);
