// One program at a time on a simulated device read from a scenario file. A device made in code, or
// plain "sim", lives only in its own process and cannot be shared, so it takes no lock; a scenario
// file names the same device for every program that is given it.
#include <unistd.h>

#include <cerrno>

#include "platform/os/file_access.h"
#include "platform/usb/sim/sim_device.h"

bool SimDevice::ClaimScenario() {
    if (scenario_.path.empty() || scenarioLock_ >= 0) return true;
    bool inUse = false;
    const int fd = OpenLockedForThisProgram(scenario_.path.c_str(), &inUse);
    if (fd < 0) {
        if (inUse)
            NoteBusy("simulated device sim:" + scenario_.path + " is in use by another program");
        else
            NoteFailure("scenario file " + scenario_.path + ": " + ErrorText(errno));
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
