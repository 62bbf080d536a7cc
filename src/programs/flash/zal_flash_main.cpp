// zal-flash: the firmware upgrade from a terminal or a production-line script.
//
//   zal-flash [--device DEVICE] [--trace FILE] [--applcode [--yes]] FILE
//   zal-flash --info FILE
//   zal-flash --hash-access-code
//
// Standard output carries the log exactly as the window's log box would hold it; the progress
// bar (on a terminal), popups and errors go to standard error.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/access_code.h"
#include "app/settings.h"
#include "platform/engine/clock.h"
#include "platform/os/termination_signals.h"
#include "platform/usb/usb_driver.h"
#include "programs/flash/flash_upgrade.h"
#include "programs/flash/terminal_input.h"

namespace {

constexpr int EXIT_USAGE = EXIT_NOT_SENT;

// Whether two paths name one file (also through a link). A path that does not exist yet names no
// file that exists.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int HashAccessCodeCommand() {
    std::optional<std::string> code = ReadSecretLine("New service access code: ");
    if (!code || code->empty()) {
        std::fprintf(stderr, "zal-flash: no access code given\n");
        return EXIT_USAGE;
    }
    if (StdinIsTerminal()) {
        std::optional<std::string> again = ReadSecretLine("Type it again: ");
        if (!again || *again != *code) {
            std::fprintf(stderr, "zal-flash: the two codes differ\n");
            return EXIT_USAGE;
        }
    }
    if (code->size() > ACCESS_CODE_MAX_LENGTH) {
        std::fprintf(stderr, "zal-flash: an access code has at most 32 characters\n");
        return EXIT_USAGE;
    }
    const std::string stored = NewAccessCodeHash(*code);
    if (stored.empty()) {
        std::fprintf(stderr, "zal-flash: the access code could not be hashed\n");
        return 1;
    }
    std::printf("ServiceAccessCode = %s\n", stored.c_str());
    return 0;
}

// --device, else ZAL_DEVICE, else the Device setting.
std::string ChooseDevice(const std::string& option) {
    if (!option.empty()) return option;
    if (const char* fromEnvironment = std::getenv("ZAL_DEVICE"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return settings.device;
}

}  // namespace

int main(int argc, char** argv) {
    // From the first moment: Ctrl-C at the access-code prompt must give the terminal its echo back.
    CatchTerminationSignals();
    CLI::App app{"Upgrades a device's firmware through an FTDI USB serial converter.\n"
                 "A .zal image goes by XMODEM; any other image is a segmented image sent as bus frames.",
                 "zal-flash"};
    std::string file, device, trace;
    FlashOptions options;
    bool info = false, hashAccessCode = false;
    app.add_option("FILE", file, "the firmware image to send");
    app.add_option("--device", device,
                   "ftdi | ftdi:SERIAL | serial:PATH | sim | sim:SCENARIO (default: ZAL_DEVICE, then the "
                   "Device setting)");
    app.add_option("--trace", trace, "write every driver call to FILE as JSON lines (default: ZAL_TRACE)");
    auto* applcode = app.add_flag("--applcode", options.applcode,
                                  "change the device's application code, then reprogram it (needs the service "
                                  "access code, from ZAL_ACCESS_CODE or a prompt)");
    app.add_flag("--yes", options.yes, "answer the confirmation of --applcode with yes")->needs(applcode);
    auto* infoFlag = app.add_flag("--info", info, "print what the image holds and send nothing");
    auto* hashFlag = app.add_flag("--hash-access-code", hashAccessCode,
                                  "read a new service access code without echo and print its ServiceAccessCode line");
    app.set_version_flag("--version", "zal-flash 2.01");
    infoFlag->excludes(applcode);
    hashFlag->excludes(infoFlag)->excludes(applcode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : EXIT_USAGE;
    }

    if (hashAccessCode) {
        if (!file.empty()) {
            std::fprintf(stderr, "zal-flash: --hash-access-code takes no FILE\n");
            return EXIT_USAGE;
        }
        const int status = HashAccessCodeCommand();
        if (const int signalNumber = TerminationRequest()) EndBySignal(signalNumber);
        return status;
    }
    if (file.empty()) {
        std::fprintf(stderr, "zal-flash: a FILE is needed\n%s", app.help().c_str());
        return EXIT_USAGE;
    }
    LoadSettings();
    if (info) return RunFlashInfo(file);

    std::string error;
    const std::string chosen = ChooseDevice(device);
    // The simulated device may run on a faster clock (its 6 s pauses and 60 s time-outs in a
    // fraction of that), for tests and demonstrations; real hardware always runs in real time.
    if (const char* scale = std::getenv("ZAL_SIM_CLOCK_SCALE"); scale && chosen.rfind("sim", 0) == 0)
        ClockSetScale(std::atof(scale));
    if (UsbSelectDevice(chosen, &error) != 0) {
        std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (trace.empty())
        if (const char* fromEnvironment = std::getenv("ZAL_TRACE")) trace = fromEnvironment;
    // Opening the trace truncates it: it must never be the image about to be sent.
    if (!trace.empty() && SameFile(trace, file)) {
        std::fprintf(stderr, "zal-flash: the trace file %s is the firmware file; choose another\n", trace.c_str());
        return EXIT_USAGE;
    }
    if (!trace.empty() && UsbSetTrace(trace) != 0) {
        std::fprintf(stderr, "zal-flash: cannot write the trace to %s\n", trace.c_str());
        return EXIT_USAGE;
    }
    options.file = file;
    options.device = chosen;
    const int status = RunFlashUpgrade(options);
    UsbSetTrace("");
    if (const int signalNumber = TerminationRequest()) {
        std::fflush(stdout);
        EndBySignal(signalNumber);
    }
    return status;
}
