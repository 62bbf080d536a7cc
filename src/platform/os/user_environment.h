// Who runs the program, on which computer, and where that user's own data is kept: each system
// answers in its own way.
#pragma once

#include <ctime>
#include <string>

// The folder for the user's application data: $XDG_DATA_HOME (absolute), else ~/.local/share, on
// Linux; %LOCALAPPDATA% on Windows. "" when none can be found.
std::string UserDataDirectory();
std::string ComputerName();
// The user the program runs as; "" when it cannot be told.
std::string RunningUserName();
// when as UTC calendar time, safe from any thread.
bool UtcCalendarTime(std::time_t when, std::tm* utc);
