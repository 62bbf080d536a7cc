// zal-emu-ft232r [--scenario FILE] -- COMMAND...
// Runs COMMAND with one emulated FT232R attached through umockdev (the program runs under its
// preload library, which hands it our sysfs and usbfs). With ZAL_EMU_RECORD=FILE it writes what
// the chip put on its TX line as JSON lines {"baud": N, "break": B, "hex": "..."} and, last, the
// EEPROM image as {"eeprom": "..."}. ZAL_EMU_REPORT=FILE adds, for the tests, one JSON object
// with what the chip and the target saw. Exits with COMMAND's status.
#include <spawn.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "emu_scenario.h"
#include "emu_usb_device.h"
#include "text/hex_text.h"

extern char** environ;

namespace {

// How often the host wakes the program for a URB that has come due (an IN answer after the
// latency timer, an OUT transfer whose bytes have gone out), and checks the cable and the port.
constexpr auto kServicePeriod = std::chrono::microseconds(500);
constexpr uint64_t kPortCheckEvery = 10;

std::string HexOf(const uint8_t* bytes, size_t size) { return HexText(bytes, size); }

std::string HexOf(const std::vector<uint8_t>& bytes) { return HexOf(bytes.data(), bytes.size()); }

std::string EepromHex(const Ft232rModel& m) {
    return HexOf(reinterpret_cast<const uint8_t*>(m.Eeprom().data()), kEmuUserEepromWords * 2);
}

int Usage() {
    std::fprintf(stderr, "usage: zal-emu-ft232r [--scenario FILE] -- COMMAND...\n");
    return 2;
}

void WriteRecord(const std::string& path, const std::vector<std::unique_ptr<EmuUsbDevice>>& devices) {
    std::ofstream out(path);
    if (!out) {
        std::fprintf(stderr, "zal-emu-ft232r: cannot write the record file %s\n", path.c_str());
        return;
    }
    for (const auto& device : devices) {
        device->WithModel([&](Ft232rModel& m) {
            for (const EmuLineChunk& c : m.Line()) {
                out << nlohmann::json{{"baud", c.baud}, {"break", c.breakOn}, {"hex", HexOf(c.bytes)}}.dump() << "\n";
            }
            return 0;
        });
    }
    if (!devices.empty()) {
        devices.back()->WithModel([&](Ft232rModel& m) {
            out << nlohmann::json{{"eeprom", EepromHex(m)}}.dump() << "\n";
            return 0;
        });
    }
}

// What every plug-in of the converter saw, in order; the EEPROM, pins and driver as the last one
// left them.
nlohmann::json Report(const std::vector<std::unique_ptr<EmuUsbDevice>>& devices, const std::string& initialEeprom) {
    nlohmann::json r;
    r["eeprom_initial"] = initialEeprom;
    r["devices"] = devices.size();
    nlohmann::json line = nlohmann::json::array();
    std::vector<uint16_t> written;
    for (const auto& device : devices) {
        device->WithModel([&](Ft232rModel& m) {
            for (const EmuLineChunk& c : m.Line()) {
                line.push_back({{"baud", c.baud},
                                {"break", c.breakOn},
                                {"cbus_io", c.cbusIo},
                                {"cbus_bits", c.cbusBits},
                                {"latency", c.latencyMs},
                                {"data", c.dataSetting},
                                {"hex", HexOf(c.bytes)}});
            }
            written.insert(written.end(), m.EepromWordsWritten().begin(), m.EepromWordsWritten().end());
            return 0;
        });
    }
    r["line"] = line;
    r["eeprom_words_written"] = written;
    EmuUsbDevice& last = *devices.back();
    r["driver_attached"] = last.DriverAttached();
    // The last plug-in holds the target, handed on from one to the next.
    return last.WithModel([&](Ft232rModel& m) {
        r["eeprom"] = EepromHex(m);
        r["active_cbus"] = m.ActiveCbusFunctions();
        nlohmann::json x = nullptr;
        if (const XmodemReceiver* xm = m.Xmodem()) {
            x = {{"sessions", m.XmodemSessions()},
                 {"file", HexOf(xm->File())},
                 {"blocks", xm->BlocksAccepted()},
                 {"naks", xm->Naks()},
                 {"eot", xm->EotSeen()}};
        }
        r["xmodem"] = x;
        BusLineDecoder& bus = m.Bus();
        bus.Finish();
        nlohmann::json frames = nlohmann::json::array();
        for (const LineBusFrame& f : bus.BusFrames()) {
            frames.push_back({{"ok", f.ok},
                              {"reason", f.reason},
                              {"breaks", f.leadIn.breaks},
                              {"zeros", f.leadIn.zeros},
                              {"baud", f.baud},
                              {"command", f.frame.command}});
        }
        nlohmann::json boot = nlohmann::json::array();
        for (const LineBootFrame& f : bus.BootFrames()) {
            boot.push_back({{"ok", f.ok}, {"reason", f.reason}, {"breaks", f.leadIn.breaks}, {"baud", f.baud}});
        }
        nlohmann::json malformed = nlohmann::json::array();
        for (const LineMalformed& f : bus.Malformed()) malformed.push_back({{"reason", f.reason}, {"baud", f.baud}});
        nlohmann::json memories = nlohmann::json::object();
        for (const auto& [key, image] : bus.Memories()) memories[std::to_string(key)] = HexOf(image.bytes);
        r["bus"] = {{"breaks", bus.Breaks()}, {"frames", frames},     {"boot_frames", boot},
                    {"malformed", malformed}, {"memories", memories}, {"boot_memory", HexOf(bus.BootMemory().bytes)}};
        return r;
    });
}

bool PortSwitchedOff(const std::string& file) {
    std::ifstream in(file);
    char c = '0';
    in >> c;
    return c == '1';
}

// The same chip, its EEPROM as it was left, at the next address on the bus.
void PlugAgain(UMockdevTestbed* testbed, const EmuScenario& scenario,
               std::vector<std::unique_ptr<EmuUsbDevice>>* devices) {
    EmuUsbDevice& previous = *devices->back();
    EmuScenario again = scenario;
    again.address = previous.Address() + 1;
    devices->push_back(std::make_unique<EmuUsbDevice>(testbed, again));
    previous.WithModel([&](Ft232rModel& old) {
        return devices->back()->WithModel([&](Ft232rModel& m) {
            m.TakeOver(old);
            return 0;
        });
    });
    devices->back()->Plug();
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioPath;
    int at = 1;
    while (at < argc && std::strcmp(argv[at], "--") != 0) {
        if (std::strcmp(argv[at], "--scenario") == 0 && at + 1 < argc) {
            scenarioPath = argv[at + 1];
            at += 2;
        } else {
            return Usage();
        }
    }
    if (at + 1 >= argc) return Usage();
    char** command = argv + at + 1;

    EmuScenario scenario;
    std::string error;
    if (!scenarioPath.empty() && !LoadEmuScenario(scenarioPath, &scenario, &error)) {
        std::fprintf(stderr, "zal-emu-ft232r: %s\n", error.c_str());
        return 2;
    }

    // This host and the program under test run with umockdev's preload library in front of the C
    // library: the program so that it sees the testbed, the host so that the testbed's hotplug
    // events (which it builds by reading the testbed's sysfs) reach the program.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        const std::string chain = preload != nullptr && *preload != '\0' ? std::string(preload) + ":" : "";
        setenv("LD_PRELOAD", (chain + "libumockdev-preload.so.0").c_str(), 1);
        // AddressSanitizer wants its runtime first in the library list; the preload library
        // coexists with it (it only wraps file and ioctl calls), so in a sanitizer build the check
        // is turned off rather than the emulated tests skipped. Other programs ignore the variable.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
        setenv("ASAN_OPTIONS", (asanOptions + "verify_asan_link_order=0").c_str(), 1);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "zal-emu-ft232r: cannot run under umockdev's preload library: %s\n", std::strerror(errno));
        return 2;
    }

    UMockdevTestbed* testbed = umockdev_testbed_new();
    std::vector<std::unique_ptr<EmuUsbDevice>> devices;
    std::string initialEeprom;
    if (scenario.target.count > 0) {
        devices.push_back(std::make_unique<EmuUsbDevice>(testbed, scenario));
        initialEeprom = devices.back()->WithModel([](Ft232rModel& m) { return EepromHex(m); });
        devices.back()->Plug();
    }

    // A second converter beside it, for the program to leave alone.
    std::unique_ptr<EmuUsbDevice> other;
    if (scenario.other) {
        EmuScenario bystander;
        bystander.bus = scenario.bus + 1;
        bystander.target.serial = scenario.otherSerial;
        other = std::make_unique<EmuUsbDevice>(testbed, bystander);
        other->Plug();
    }

    pid_t child = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
        std::fprintf(stderr, "zal-emu-ft232r: cannot run %s: %s\n", command[0], std::strerror(errno));
        return 127;
    }
    int status = 0;
    bool portOff = false;
    bool replugged = false;
    for (uint64_t pass = 0;; ++pass) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        for (auto& device : devices) device->WakeIfDue();
        if (other) other->WakeIfDue();
        if (!devices.empty()) {
            EmuUsbDevice& current = *devices.back();
            if (current.UnplugDue()) {
                current.Unplug();
                if (scenario.replug && !replugged) {
                    replugged = true;
                    PlugAgain(testbed, scenario, &devices);
                }
            }
            // The program switched the hub port off: the device leaves; on again: it enumerates
            // afresh at a new address and reads its EEPROM.
            if (pass % kPortCheckEvery == 0) {
                const bool off = PortSwitchedOff(current.PortDisableFile());
                if (off && !portOff && current.Plugged()) current.Unplug();
                if (!off && portOff) PlugAgain(testbed, scenario, &devices);
                portOff = off;
            }
        }
        std::this_thread::sleep_for(kServicePeriod);
    }

    if (const char* record = std::getenv("ZAL_EMU_RECORD"); record != nullptr && *record != '\0') {
        WriteRecord(record, devices);
    }
    if (const char* report = std::getenv("ZAL_EMU_REPORT"); report != nullptr && *report != '\0' && !devices.empty()) {
        std::ofstream out(report);
        nlohmann::json r = Report(devices, initialEeprom);
        if (other) {
            other->WithModel([&](Ft232rModel& m) {
                r["other"] = {{"out_bytes", m.OutBytes()}, {"eeprom_words_written", m.EepromWordsWritten()}};
                return 0;
            });
        }
        out << r.dump() << "\n";
    }
    devices.clear();
    other.reset();
    g_object_unref(testbed);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
