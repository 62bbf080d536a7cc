// Windows has no systemd: a station runs there as a program (the Start menu's entry) or under a
// service wrapper, and nothing is notified.
#include "programs/station/station_notify.h"

bool NotifyServiceManager(const std::string& /*state*/) { return false; }

long WatchdogIntervalMs() { return 0; }
