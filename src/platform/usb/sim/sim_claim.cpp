// One program at a time on a simulated device read from a scenario file. A device made in code, or
// plain "sim", lives only in its own process and cannot be shared, so it takes no lock; a scenario
// file names the same device for every program that is given it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/usb/sim/sim_device.h"

bool SimDevice::ClaimScenario() {
    if (scenario_.path.empty() || scenarioLock_ >= 0) return true;
    const int fd = ::open(scenario_.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        UsbSetFailureReason("scenario file " + scenario_.path + ": " + std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            UsbSetBusyReason("simulated device sim:" + scenario_.path + " is in use by another program");
        else
            UsbSetFailureReason("scenario file " + scenario_.path + ": " + std::strerror(error));
        return false;
    }
    scenarioLock_ = fd;
    return true;
}

void SimDevice::ReleaseScenario() {
    if (scenarioLock_ < 0) return;
    ::close(scenarioLock_);
    scenarioLock_ = -1;
}
