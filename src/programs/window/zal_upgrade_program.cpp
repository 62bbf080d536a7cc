#include "programs/window/zal_upgrade_program.h"

#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "app/startup.h"
#include "platform/engine/engine.h"
#include "platform/os/termination_signals.h"
#include "platform/qt/qt_engine.h"
#include "platform/usb/usb_driver.h"

int RunZalUpgrade(int argc, char** argv) {
    // A logout or a closed terminal ends a running upgrade the way Abort does, then the program.
    CatchTerminationSignals();
    QtEngine engine;
    SetEngine(&engine);

    LoadSettings();
    const char* deviceOverride = std::getenv("ZAL_DEVICE");
    const std::string device = deviceOverride && *deviceOverride ? deviceOverride : settings.device;
    // A device that cannot be used is reported once the window is up; the program still runs,
    // and an upgrade then fails to open the device and says so in the log.
    std::string error;
    if (UsbSelectDevice(device, &error) != 0) AddStartupMessage("USB", error);

    const char* trace = std::getenv("ZAL_TRACE");
    if (trace && *trace && UsbSetTrace(trace) != 0)
        AddStartupMessage("USB", std::string("The driver trace cannot be written to ") + trace + ".");

    const int exitCode = AppMain(argc, argv);
    SetEngine(nullptr);
    if (const int signalNumber = TerminationRequest()) {
        UsbSetTrace("");
        EndBySignal(signalNumber);
    }
    return exitCode;
}
