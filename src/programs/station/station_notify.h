// The service manager's notification protocol (systemd's sd_notify): a datagram to the socket in
// $NOTIFY_SOCKET. READY=1 once the fixtures run, WATCHDOG=1 at half the watchdog's interval while
// the station's loop is alive, STOPPING=1 as it ends. Without $NOTIFY_SOCKET (or on Windows) all
// of it does nothing.
#pragma once

#include <string>

bool NotifyServiceManager(const std::string& state);
// The interval at which to send WATCHDOG=1, in milliseconds: half of $WATCHDOG_USEC when it is
// meant for this process ($WATCHDOG_PID unset or ours); 0 when there is no watchdog.
long WatchdogIntervalMs();
