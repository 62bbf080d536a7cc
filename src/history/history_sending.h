// What both front ends do once an upgrade is in the local history: the rows waiting for the line's
// history server go to it, within kHistorySendingSeconds all together, and a server that is away
// or slow is said on standard error, never more; what is left waits for the next time.
#pragma once

#include <string>

// Sends the waiting rows; false when some are still waiting (said on standard error, prefixed
// with program).
bool SendHistoryToServer(const char* program, const std::string& server, const std::string& localPath);

// The window's way: the same sending on a thread of its own, so neither the next upgrade nor the
// window's close waits for the server. A sending under way when another is asked for takes the
// new rows too, once it is through.
void SendHistoryToServerInBackground(const char* program, const std::string& server, const std::string& localPath);
// Before the program ends: a sending under way gives up at once (its rows wait) and is waited for.
void StopHistorySending();
