/*
 * Talks to the service manager as systemd defines it: state text goes as one datagram to the
 * socket named in NOTIFY_SOCKET, and the watchdog's interval comes from the environment.
 */
#include "programs/station/station_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

bool NotifyServiceManager(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    // An equal length is refused too, which leaves room for the NUL after a path.
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length);
    // A name starting with @ is in the abstract namespace: a NUL byte in its place.
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The size ends with the name: in an abstract name trailing zero bytes would count and name
    // another socket.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const bool sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                             size) == static_cast<ssize_t>(state.size());
    close(fd);
    return sent;
}

long WatchdogIntervalMs() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (!usec || !*usec) return 0;
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid && *pid && std::atol(pid) != static_cast<long>(getpid()))
        return 0;
    const long long value = std::atoll(usec);
    if (value <= 0) return 0;
    // Microseconds to milliseconds, then halved to stay ahead of the deadline: 30000000 gives
    // 15000.
    return static_cast<long>(value / 2000);
}
