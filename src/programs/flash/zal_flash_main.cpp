// zal-flash: the firmware upgrade from a terminal or a production-line script.
//
//   zal-flash [--device DEVICE]... [--trace FILE] [--json] [--history FILE|URL | --no-history]
//             [--wait-for-unit] [--applcode [--yes]] FILE
//   zal-flash --list [--json]
//   zal-flash --info FILE
//   zal-flash --show-history [N] [--station NAME] [--json]
//   zal-flash --sync-history
//   zal-flash --hash-access-code
//
// Standard output carries the log exactly as the window's log box would hold it; the progress
// bar (on a terminal), popups and errors go to standard error.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/access_code.h"
#include "app/output_files.h"
#include "app/printable_text.h"
#include "app/settings.h"
#include "platform/engine/clock.h"
#include "platform/os/file_access.h"
#include "platform/os/termination_signals.h"
#include "platform/usb/usb_driver.h"
#include "upgrade/procedures.h"
#include "history/history_target.h"
#include "history/upgrade_history.h"
#include "ini/ini_reader.h"
#include "programs/entry_guard.h"
#include "programs/flash/device_listing.h"
#include "programs/flash/flash_upgrade.h"
#include "programs/flash/parallel_flash.h"
#include "programs/flash/show_history.h"
#include "programs/flash/standard_output.h"
#include "programs/flash/sync_history.h"
#include "programs/flash/terminal_input.h"

namespace {

constexpr int kExitUsage = kExitNotSent;

int HashAccessCodeCommand() {
    std::optional<std::string> code = ReadSecretLine("New service access code: ");
    if (!code || code->empty()) {
        std::fprintf(stderr, "zal-flash: no access code given\n");
        return kExitUsage;
    }
    if (StdinIsTerminal()) {
        std::optional<std::string> again = ReadSecretLine("Type it again: ");
        if (!again || *again != *code) {
            std::fprintf(stderr, "zal-flash: the two codes differ\n");
            return kExitUsage;
        }
    }
    if (code->size() > kAccessCodeMaxLength) {
        std::fprintf(stderr, "zal-flash: an access code has at most 32 characters\n");
        return kExitUsage;
    }
    const std::string stored = NewAccessCodeHash(*code);
    if (stored.empty()) {
        std::fprintf(stderr, "zal-flash: the access code could not be hashed\n");
        return 1;
    }
    std::printf("ServiceAccessCode = %s\n", stored.c_str());
    return 0;
}

// A settings, language or message file that is there but cannot be read is named on standard
// error, once (the language list is read twice).
void SayWhyAFileWasNotRead(const char* path, const char* reason) {
    static std::set<std::string> said;
    if (!said.insert(path).second) return;
    std::fprintf(stderr, "zal-flash: %s was not read: %s\n", path, reason);
}

// --device, else ZAL_DEVICE, else the Device setting.
std::string ChooseDevice(const std::string& option) {
    if (!option.empty()) return option;
    if (const char* fromEnvironment = std::getenv("ZAL_DEVICE"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return settings.device;
}

// Everything the command line asks for.
struct CommandLine {
    std::string file, trace, history, station;
    std::vector<std::string> devices;
    FlashOptions options;
    bool info = false, hashAccessCode = false, list = false, noHistory = false, syncHistory = false;
    bool showHistoryAsked = false;
    bool waitForUnit = false;
    int showHistory = 0;
    std::string help;
};

// The options, their help and the commands they exclude. Returns -1 when parsed, else the exit
// status (0 after --help or --version).
int ParseCommandLine(int argc, char** argv, CommandLine& line) {
    CLI::App app{
        "Upgrades a device's firmware through an FTDI USB serial converter.\n"
        "A .zal image goes by XMODEM; any other image is a segmented image sent as bus frames.",
        "zal-flash"};
    // The options are --long and -s on every system: /PATH is a file, never a Windows-style option.
    app.allow_windows_style_options(false);
    FlashOptions& options = line.options;
    app.add_option("FILE", line.file, "the firmware image to send");
    app.add_option(
           "--device", line.devices,
           "ftdi | ftdi:SERIAL | ftdi:@LOCATION | ftdi:* | serial:PATH | sim | sim:SCENARIO | replay:TRACE; again for "
           "several devices at once (default: ZAL_DEVICE, then the Device setting)")
        ->allow_extra_args(false);
    app.add_option("--trace", line.trace, "write every driver call to FILE as JSON lines (default: ZAL_TRACE)");
    app.add_flag("--json", options.json, "JSON lines on standard output: log, progress, popup, result events");
    auto* historyOption =
        app.add_option("--history", line.history,
                       "record the upgrade in this SQLite file, or first there and then on a PostgreSQL "
                       "server: postgresql://... or service=NAME (default: ZAL_HISTORY, then the History "
                       "setting, then ~/.local/share/zal-upgrade/history.sqlite)");
    app.add_flag("--no-history", line.noHistory, "record nothing")->excludes(historyOption);
    app.add_flag("--wait-for-unit", line.waitForUnit,
                 "direct image: wait for the device's transfer request without a time limit (a station waiting for "
                 "the next unit); Ctrl-C or a signal still ends the wait");
    auto* applcode = app.add_flag("--applcode", options.applcode,
                                  "change the device's application code, then reprogram it (needs the service "
                                  "access code, from ZAL_ACCESS_CODE or a prompt)");
    app.add_flag("--yes", options.yes, "answer the confirmation of --applcode with yes")->needs(applcode);
    auto* listFlag =
        app.add_flag("--list", line.list, "list the attached FTDI converters and serial ports, and send nothing");
    auto* infoFlag = app.add_flag("--info", line.info, "print what the image holds and send nothing");
    auto* showFlag = app.add_option("--show-history", line.showHistory, "print the last N upgrades of the history (10)")
                         ->expected(0, 1)
                         ->default_str("10")
                         ->check(CLI::PositiveNumber);
    app.add_option("--station", line.station, "with --show-history from a server: only this station's upgrades")
        ->needs(showFlag);
    auto* syncFlag =
        app.add_flag("--sync-history", line.syncHistory,
                     "send the upgrades that wait in the local history to the history server, and send nothing "
                     "to a device");
    auto* hashFlag = app.add_flag("--hash-access-code", line.hashAccessCode,
                                  "read a new service access code without echo and print its ServiceAccessCode line");
    app.set_version_flag("--version", std::string("zal-flash ") + ZAL_VERSION);
    app.footer(
        "Exit status: 0 upgraded (every device); 1 the upgrade ran and failed; 2 nothing was sent (usage, file not\n"
        "loaded, wrong access code, not confirmed); 3 nothing was sent: no device could be found or opened. Several\n"
        "devices: the highest. Ended by a signal (Ctrl-C, SIGTERM, SIGHUP, a closed pipe): the upgrade is aborted\n"
        "cleanly, then the program ends by that signal (128 + its number).\n"
        "Failure classes (class and class_name of a failed result): 2 rate-refused, 3 not-delivered, 4 refused,\n"
        "5 no-reply, 6 no-end-reply (man zal-flash says what each means).\n"
        "Environment: ZAL_DEVICE (device string), ZAL_TRACE (trace file), ZAL_ACCESS_CODE (service access code),\n"
        "ZAL_HISTORY (history file, server, or off), ZAL_SIM_CLOCK_SCALE (a faster clock for the simulated device or "
        "a\n"
        "replay).");
    infoFlag->excludes(applcode);
    hashFlag->excludes(infoFlag)->excludes(applcode);
    listFlag->excludes(infoFlag)->excludes(applcode)->excludes(hashFlag);
    showFlag->excludes(infoFlag)->excludes(applcode)->excludes(hashFlag)->excludes(listFlag);
    syncFlag->excludes(infoFlag)->excludes(applcode)->excludes(hashFlag)->excludes(listFlag)->excludes(showFlag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    line.showHistoryAsked = showFlag->count() > 0;
    line.help = app.help();
    return -1;
}

// The history file named for --show-history and --sync-history must be one the program may open.
bool HistoryFileUsable(const HistoryTarget& target) {
    const std::string why = CheckOutputFiles("", "", target.localPath).history;
    if (why.empty()) return true;
    std::fprintf(stderr, "zal-flash: %s\n", PrintableText(why).c_str());
    return false;
}

// --show-history and --sync-history: the history, no device.
int RunHistoryCommand(const CommandLine& line, const HistoryTarget& target) {
    if (line.showHistoryAsked) {
        if (!line.file.empty() || target.localPath.empty()) {
            std::fprintf(stderr, "zal-flash: --show-history takes no FILE and needs a history\n");
            return kExitUsage;
        }
        if (!HistoryFileUsable(target)) return kExitUsage;
        return ShowHistoryCommand(target, line.showHistory > 0 ? line.showHistory : 10, line.station,
                                  line.options.json);
    }
    if (!line.file.empty() || target.server.empty()) {
        std::fprintf(stderr,
                     "zal-flash: --sync-history takes no FILE and needs a history server (--history, "
                     "ZAL_HISTORY or the History setting: postgresql://... or service=NAME)\n");
        return kExitUsage;
    }
    if (!HistoryFileUsable(target)) return kExitUsage;
    return SyncHistoryCommand(target);
}

// One device: its trace, its clock, and the upgrade.
int RunOneDevice(CommandLine& line, HistoryTarget& target, const std::string& chosen) {
    FlashOptions& options = line.options;
    std::string error;
    // A trace being replayed is read once and kept: writing over it would lose the recording.
    if (chosen.rfind("replay:", 0) == 0) {
        const std::string replayed = chosen.substr(sizeof "replay:" - 1);
        for (const std::string* written : {&line.trace, &target.localPath}) {
            if (!written->empty() && SameExistingFile(written->c_str(), replayed.c_str())) {
                std::fprintf(stderr, "zal-flash: %s is the trace being replayed; choose another file to write to\n",
                             written->c_str());
                return kExitUsage;
            }
        }
    }
    // The simulated device and a replayed trace may run on a faster clock (the 6 s pauses and 60 s
    // time-outs in a fraction of that), for tests and demonstrations; real hardware always runs in
    // real time.
    if (const char* scale = std::getenv("ZAL_SIM_CLOCK_SCALE");
        scale && (chosen.rfind("sim", 0) == 0 || chosen.rfind("replay:", 0) == 0))
        ClockSetScale(std::atof(scale));
    options.device = chosen;
    if (UsbSelectDevice(chosen, &error) != 0) {
        std::fprintf(stderr, "zal-flash: %s\n", PrintableText(error).c_str());
        // A script reading the events gets its one `result` for this device too.
        ReportDeviceNotUsable(options, error);
        return kExitUsage;
    }
    if (!line.trace.empty() && UsbSetTrace(line.trace) != 0) {
        std::fprintf(stderr, "zal-flash: cannot write the trace to %s: %s\n", PrintableText(line.trace).c_str(),
                     ErrorText(errno).c_str());
        return kExitUsage;
    }
    const int status = RunFlashUpgrade(options);
    UsbSetTrace("");
    return status;
}

// FILE to one device or several: the outputs checked, the devices expanded, the upgrade run.
int RunUpgradeCommand(CommandLine& line, HistoryTarget& target, const char* program) {
    FlashOptions& options = line.options;
    if (line.devices.empty()) line.devices.push_back(ChooseDevice(""));
    if (line.trace.empty())
        if (const char* fromEnvironment = std::getenv("ZAL_TRACE")) line.trace = fromEnvironment;
    // Opening the trace or the history truncates or writes it: neither may be the image to send,
    // the other one, or anything but a regular file.
    if (const OutputFileCheck outputs = CheckOutputFiles(line.file, line.trace, target.localPath); !outputs.Fine()) {
        for (const std::string* why : {&outputs.trace, &outputs.history})
            if (!why->empty()) std::fprintf(stderr, "zal-flash: %s\n", PrintableText(*why).c_str());
        return kExitUsage;
    }
    options.file = line.file;
    options.historyPath = target.localPath;
    options.historyServer = target.server;
    options.station = target.station;
    std::vector<std::string> expanded;
    std::string error;
    if (const int refused = ExpandDeviceStrings(line.devices, &expanded, &error)) {
        std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
        return refused;
    }
    // From here on an upgrade may run: a request is noted and the upgrade ended the way Abort ends it.
    EndAtOnceOnTermination(false);
    if (expanded.size() == 1) return RunOneDevice(line, target, expanded.front());
    if (!line.trace.empty()) {
        std::fprintf(stderr, "zal-flash: --trace records one device; give one --device to trace it\n");
        return kExitUsage;
    }
    return RunParallelFlash(options, expanded, program);
}

// What the parsed command line asks for; an exit status.
int RunCommand(CommandLine& line, const char* program) {
    if (line.hashAccessCode) {
        if (!line.file.empty()) {
            std::fprintf(stderr, "zal-flash: --hash-access-code takes no FILE\n");
            return kExitUsage;
        }
        return HashAccessCodeCommand();
    }
    LoadSettings();
    HistoryTarget target;
    std::string error;
    // A history that cannot be used stops only what would use it: --list and --info still run.
    const bool historyUsable =
        line.noHistory || ChooseHistoryTarget(line.history, settings.history, settings.station, &target, &error);
    if (!historyUsable &&
        (line.showHistoryAsked || line.syncHistory || (!line.list && !line.info && !line.file.empty()))) {
        std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
        return kExitUsage;
    }
    if (line.showHistoryAsked || line.syncHistory) return RunHistoryCommand(line, target);
    if (line.list) {
        if (!line.file.empty()) {
            std::fprintf(stderr, "zal-flash: --list takes no FILE\n");
            return kExitUsage;
        }
        return ListDevicesCommand(line.options.json);
    }
    if (line.file.empty()) {
        std::fprintf(stderr, "zal-flash: a FILE is needed\n%s", line.help.c_str());
        return kExitUsage;
    }
    if (line.info) return RunFlashInfo(line.file, line.options.json);
    if (line.waitForUnit) directRequestTimeout = kNoRequestLimit;
    return RunUpgradeCommand(line, target, program);
}

int FlashMain(int argc, char** argv) {
    // Before any file is opened: a trace must never take the number of a closed standard stream.
    KeepStandardDescriptorsOpen();
    // From the first moment: Ctrl-C at the access-code prompt must give the terminal its echo back.
    CatchTerminationSignals();
    // Until an upgrade starts there is nothing to clean up: a request ends the program at once,
    // whatever call it is waiting in.
    EndAtOnceOnTermination(true);
    // The log goes out byte for byte, as the window's log box holds it: no CR added before LF.
    KeepStandardStreamsBinary();
    Ini_SetOpenFailureReport(SayWhyAFileWasNotRead);
    CommandLine line;
    if (const int status = ParseCommandLine(argc, argv, line); status >= 0) return status;
    const int status = RunCommand(line, argv[0]);
    UsbSetTrace("");
    // The log and the result still queued go out to a reader that takes them; one that stopped
    // reading holds the program only until a request to end it.
    FinishStandardOutput();
    // A request to end the program ended the upgrade the way Abort does; the program now ends by
    // that signal.
    if (const int signalNumber = TerminationRequest()) EndBySignal(signalNumber);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Every name is UTF-8 from here on, on Windows too (where argv holds code-page text).
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& argument : arguments) utf8.push_back(argument.data());
    utf8.push_back(nullptr);
    // Whatever went wrong, something may have been sent: never exit as if nothing was.
    return RunCatchingEverything(
        "zal-flash", kExitFailed, [&] { return FlashMain(static_cast<int>(arguments.size()), utf8.data()); },
        [] {
            UsbSetTrace("");
            FinishStandardOutput();
        });
}
