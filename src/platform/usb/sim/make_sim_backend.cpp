/*
 * Creates the simulated device from a scenario file, or from default settings when the path is
 * empty, and finds it again while it is the current backend. A scenario that fails to load yields
 * null.
 */
#include "platform/usb/backends.h"
#include "platform/usb/sim/sim_device.h"

std::unique_ptr<UsbBackend> MakeSimBackend(const std::string& scenarioPath, std::string* error) {
    SimScenario scenario;
    if (!scenarioPath.empty()) {
        std::string why;
        if (!LoadSimScenario(scenarioPath, &scenario, &why)) {
            if (error != nullptr) *error = why;
            return nullptr;
        }
    }
    return MakeSimDevice(scenario);
}

std::unique_ptr<SimDevice> MakeSimDevice(const SimScenario& scenario) { return std::make_unique<SimDevice>(scenario); }

SimDevice* SimCurrentDevice() { return dynamic_cast<SimDevice*>(UsbCurrentBackend()); }
