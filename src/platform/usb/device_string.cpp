// Choosing the backend by device string.
#include <string_view>

#include "platform/usb/backends.h"
#include "platform/usb/usb_driver.h"

namespace {

// Shown only when no branch of UsbSelectDevice matches, so a form added to that chain has to be
// added here too.
constexpr const char* kAcceptedForms =
    "ftdi, ftdi:SERIAL, ftdi:@LOCATION (e.g. ftdi:@1-2.3), serial:PATH (e.g. serial:/dev/ttyUSB0), sim, "
    "sim:SCENARIO or replay:TRACE (a recorded driver trace)";

// Puts why in *error (when asked for) and returns -1, UsbSelectDevice's refusal.
int Refuse(std::string* error, const std::string& why) {
    // A caller that passes null still learns of the refusal from the -1.
    if (error != nullptr) *error = why;
    return -1;
}

// The text after "prefix:", when text starts with it.
bool After(const std::string& text, std::string_view prefix, std::string* rest) {
    // The size test comes first so that text[prefix.size()] is a real character. With prefix
    // "ftdi", "ftdi:@1-2.3" gives "@1-2.3" and "ftdi:" matches with an empty rest, while "ftdi"
    // and "ftdix" fail and leave *rest as it was.
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0 || text[prefix.size()] != ':') {
        return false;
    }
    *rest = text.substr(prefix.size() + 1);
    return true;
}

}  // namespace

// Returns 0 once the new backend is installed. Each refusal returns before UsbSetBackend, so the
// backend selected earlier stays current.
int UsbSelectDevice(const std::string& deviceString, std::string* error) {
    std::string arg;
    std::string why;
    std::unique_ptr<UsbBackend> backend;
    const bool ftdi = deviceString == "ftdi" || After(deviceString, "ftdi", &arg);
    if (ftdi) {
        // Plain "ftdi" goes on with an empty arg; only an empty text after the colon is refused.
        if (deviceString != "ftdi" && arg.empty()) {
            return Refuse(error, "device string \"ftdi:\" names no serial number; use ftdi or ftdi:SERIAL");
        }
        if (arg == "@") return Refuse(error, "device string \"ftdi:@\" names no USB port; use ftdi:@LOCATION");
        if (arg == "*") return Refuse(error, "ftdi:* stands for several converters; zal-flash upgrades them at once");
        // A build without libftdi1 refuses here, with its own reason.
        backend = MakeFtdiBackend(arg, &why);
    } else if (After(deviceString, "serial", &arg)) {
        if (arg.empty()) return Refuse(error, "device string \"serial:\" names no port; use serial:PATH");
        backend = MakeSerialBackend(arg, &why);
    } else if (deviceString == "sim") {
        backend = MakeSimBackend("", &why);
    } else if (After(deviceString, "sim", &arg)) {
        if (arg.empty()) return Refuse(error, "device string \"sim:\" names no scenario file; use sim or sim:SCENARIO");
        backend = MakeSimBackend(arg, &why);
    } else if (deviceString == "replay" || After(deviceString, "replay", &arg)) {
        // A bare "replay" leaves arg empty, so this one test refuses it along with "replay:".
        if (arg.empty())
            return Refuse(error, "device string \"" + deviceString + "\" names no trace file; use replay:TRACE");
        backend = MakeReplayBackend(arg, &why);
    } else {
        return Refuse(error, "unknown device string \"" + deviceString + "\"; accepted forms: " + kAcceptedForms);
    }
    // A null pointer from whichever factory ran ends here, with a general text when it left why
    // empty.
    if (!backend) return Refuse(error, "device " + deviceString + ": " + (why.empty() ? "cannot be used" : why));
    UsbSetBackend(std::move(backend));
    return 0;
}
