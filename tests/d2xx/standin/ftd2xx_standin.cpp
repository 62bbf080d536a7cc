// A stand-in FTD2XX.DLL for the d2xx backend's tests under Wine: the D2XX functions the backend
// uses, with the signatures of FTDI's guide, answered by the project's FT232R chip model (the one
// the umockdev emulation uses) and the simulated target behind its TX line. Each call is turned
// into what the real library sends the chip: vendor requests, bulk OUT, bulk IN packets.
//
// Set up by the environment of the program that loads it:
//   ZAL_EMU_SCENARIO=FILE  the chip's scenario (section DEVICE, the emulation's keys), plus
//                          Busy = 1 (another program holds the converter),
//                          AfterCycle = gone (the converter does not come back after FT_CyclePort)
//                          and CyclePort = refused (a library that cannot cycle the port)
//   ZAL_EMU_STATE=FILE     the EEPROM kept from one program to the next (a converter keeps it)
//   ZAL_EMU_RECORD=FILE    what the chip put on its TX line, as the emulation writes it
//   ZAL_EMU_REPORT=FILE    what the chip and the target saw, as the emulation reports it
// Built twice: once whole, once without FT_WriteEE (a library that lacks a function): the
// module definition files say which functions each exports.
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emu_scenario.h"
#include "ft232r_model.h"
#include "ini/ini_reader.h"
#include "text/hex_text.h"

namespace {

using Status = DWORD;
constexpr Status kOk = 0, kInvalidHandle = 1, kNotFound = 2, kNotOpened = 3, kIoError = 4, kInvalidParameter = 6,
                 kInvalidBaudRate = 7, kEepromReadFailed = 11, kEepromWriteFailed = 12, kNotSupported = 17;

struct ListNode {
    DWORD flags, type, id, locationId;
    char serialNumber[16];
    char description[64];
    void* handle;
};

// What the library's handle points at; a cycled or closed one answers no more.
struct Connection {
    bool valid = true;
};

struct StandIn {
    std::mutex mutex;
    bool ready = false;
    EmuScenario scenario;
    bool busy = false;
    bool goneAfterCycle = false;
    bool cycleRefused = false;
    std::unique_ptr<Ft232rModel> model;
    std::string initialEeprom;
    std::string statePath, recordPath, reportPath;
    double awayUntil = 0;    // model time the converter is back after a cycle
    bool unplugged = false;  // the cable is out, for good
    Connection* open = nullptr;
    std::deque<uint8_t> received;  // what the library holds for FT_Read
    double inSince = 0;            // when the pending bulk IN transfer was submitted
    DWORD readTimeoutMs = 0, writeTimeoutMs = 0;
    HANDLE rxEvent = nullptr;
};

StandIn& State() {
    static StandIn s;
    return s;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string HexOf(const uint8_t* bytes, size_t size) { return HexText(bytes, size); }

std::string EepromHex(const Ft232rModel& m) {
    return HexOf(reinterpret_cast<const uint8_t*>(m.Eeprom().data()), kEmuUserEepromWords * 2);
}

std::string IniValue(const std::string& path, const char* key) {
    std::unique_ptr<IniFile, void (*)(IniHandle)> ini(Ini_New(1), Ini_Dispose);
    if (!ini || Ini_ReadFromFile(ini.get(), path.c_str()) < 0) return "";
    char buffer[256] = {};
    if (Ini_GetStringIntoBuffer(ini.get(), "DEVICE", key, buffer, sizeof buffer) != 1) return "";
    return buffer;
}

void LoadState(StandIn& s) {
    std::ifstream in(s.statePath);
    std::string hex;
    if (!(in >> hex) || hex.size() != kEmuEepromWords * 4) return;
    std::array<uint16_t, kEmuEepromWords> words{};
    for (size_t w = 0; w < kEmuEepromWords; ++w) {
        const unsigned lo = static_cast<unsigned>(std::stoul(hex.substr(4 * w, 2), nullptr, 16));
        const unsigned hi = static_cast<unsigned>(std::stoul(hex.substr(4 * w + 2, 2), nullptr, 16));
        words[w] = static_cast<uint16_t>(lo | hi << 8);
    }
    s.model->RestoreEeprom(words);
}

void SaveState(StandIn& s) {
    if (s.statePath.empty() || !s.model) return;
    std::ofstream(s.statePath) << HexOf(reinterpret_cast<const uint8_t*>(s.model->Eeprom().data()), kEmuEepromWords * 2)
                               << "\n";
}

// What the chip and the target saw, in the emulation's record and report formats.
void WriteOutputs(StandIn& s) {
    if (!s.model) return;
    SaveState(s);
    Ft232rModel& m = *s.model;
    if (!s.recordPath.empty()) {
        std::ofstream out(s.recordPath);
        for (const EmuLineChunk& c : m.Line()) {
            out << nlohmann::json{{"baud", c.baud},
                                  {"break", c.breakOn},
                                  {"hex", HexOf(c.bytes.data(), c.bytes.size())}}
                       .dump()
                << "\n";
        }
        out << nlohmann::json{{"eeprom", EepromHex(m)}}.dump() << "\n";
    }
    if (s.reportPath.empty()) return;
    nlohmann::json r;
    r["eeprom_initial"] = s.initialEeprom;
    r["eeprom"] = EepromHex(m);
    r["eeprom_words_written"] = m.EepromWordsWritten();
    r["active_cbus"] = m.ActiveCbusFunctions();
    nlohmann::json line = nlohmann::json::array();
    for (const EmuLineChunk& c : m.Line()) {
        line.push_back({{"baud", c.baud},
                        {"break", c.breakOn},
                        {"cbus_io", c.cbusIo},
                        {"latency", c.latencyMs},
                        {"hex", HexOf(c.bytes.data(), c.bytes.size())}});
    }
    r["line"] = line;
    nlohmann::json x = nullptr;
    if (const XmodemReceiver* xm = m.Xmodem()) {
        x = {{"file", HexOf(xm->File().data(), xm->File().size())},
             {"blocks", xm->BlocksAccepted()},
             {"eot", xm->EotSeen()}};
    }
    r["xmodem"] = x;
    BusLineDecoder bus = m.Bus();
    bus.Finish();
    nlohmann::json frames = nlohmann::json::array();
    for (const LineBusFrame& f : bus.BusFrames()) {
        frames.push_back({{"ok", f.ok}, {"reason", f.reason}, {"breaks", f.leadIn.breaks}, {"baud", f.baud}});
    }
    nlohmann::json memories = nlohmann::json::object();
    for (const auto& [key, image] : bus.Memories())
        memories[std::to_string(key)] = HexOf(image.bytes.data(), image.bytes.size());
    nlohmann::json malformed = nlohmann::json::array();
    for (const LineMalformed& f : bus.Malformed()) malformed.push_back({{"reason", f.reason}, {"baud", f.baud}});
    r["bus"] = {{"frames", frames}, {"memories", memories}, {"malformed", malformed}};
    std::ofstream(s.reportPath) << r.dump() << "\n";
}

// Under the lock: the chip, made on first use.
bool Ready(StandIn& s) {
    if (s.ready) return s.model != nullptr;
    s.ready = true;
    const std::string scenarioPath = Env("ZAL_EMU_SCENARIO");
    std::string error;
    if (!scenarioPath.empty()) {
        if (!LoadEmuScenario(scenarioPath, &s.scenario, &error)) {
            std::fprintf(stderr, "FTD2XX stand-in: %s\n", error.c_str());
            return false;
        }
        s.busy = IniValue(scenarioPath, "Busy") == "1";
        s.goneAfterCycle = IniValue(scenarioPath, "AfterCycle") == "gone";
        s.cycleRefused = IniValue(scenarioPath, "CyclePort") == "refused";
    }
    s.statePath = Env("ZAL_EMU_STATE");
    s.recordPath = Env("ZAL_EMU_RECORD");
    s.reportPath = Env("ZAL_EMU_REPORT");
    s.model = std::make_unique<Ft232rModel>(s.scenario);
    LoadState(s);
    s.initialEeprom = EepromHex(*s.model);
    return true;
}

bool Present(StandIn& s) {
    return Ready(s) && !s.unplugged && s.scenario.target.count > 0 && s.model->Now() >= s.awayUntil;
}

DWORD LocationOf(const StandIn& s) { return s.scenario.bus << 8 | s.scenario.address; }

DWORD TypeOf(const StandIn& s) {
    switch (s.scenario.chip) {
    case EmuChip::kBM: return 0;
    case EmuChip::kX: return 9;
    case EmuChip::kH: return 8;
    case EmuChip::kR: break;
    }
    return 5;
}

// A vendor request as the library sends it; false when the chip stalls it.
bool Vendor(StandIn& s, bool in, uint8_t request, uint16_t value, uint16_t index,
            std::vector<uint8_t>* data = nullptr) {
    const uint8_t setup[8] = {static_cast<uint8_t>(in ? 0xC0 : 0x40), request,
                              static_cast<uint8_t>(value & 0xFF),     static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index & 0xFF),     static_cast<uint8_t>(index >> 8),
                              static_cast<uint8_t>(in ? 2 : 0),       0};
    const EmuControlResult r = s.model->Control(setup, {});
    if (data != nullptr) *data = r.data;
    return !r.stall;
}

// Under the lock: the handle's connection, usable.
Status Usable(StandIn& s, void* handle) {
    if (handle == nullptr || handle != s.open) return kInvalidHandle;
    if (!static_cast<Connection*>(handle)->valid) return kIoError;
    if (s.unplugged) return kIoError;
    return kOk;
}

// Takes what the chip's bulk IN packets carry (each led by two modem status bytes).
void Pump(StandIn& s) {
    std::vector<uint8_t> packets;
    if (!s.model->BulkIn(4096, s.inSince, &packets)) return;
    s.inSince = s.model->Now();
    bool any = false;
    for (size_t at = 0; at < packets.size(); at += kEmuPacketSize) {
        const size_t end = std::min(packets.size(), at + kEmuPacketSize);
        for (size_t i = at + 2; i < end; ++i) s.received.push_back(packets[i]);
        any = any || end > at + 2;
    }
    if (any && s.rxEvent != nullptr) SetEvent(s.rxEvent);
}

// The FT232R's divisor for a rate: 3 MHz over n and an eighth fraction (AN232B-05).
bool Divisor(DWORD baud, uint16_t* value, uint16_t* index) {
    if (baud < 183 || baud > 3000000) return false;
    static const uint8_t kCodeOfEighths[8] = {0, 3, 2, 4, 1, 5, 6, 7};
    if (baud >= 2500000) {
        *value = 0;
        *index = 0;
        return true;
    }
    if (baud >= 1750000) {
        *value = 1;
        *index = 0;
        return true;
    }
    const unsigned eighths = static_cast<unsigned>((3000000.0 * 8 / baud) + 0.5);
    const unsigned n = eighths >> 3;
    const unsigned code = kCodeOfEighths[eighths & 7];
    *value = static_cast<uint16_t>(n | (code & 3) << 14);
    *index = static_cast<uint16_t>(code >> 2);
    return true;
}

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

// The exported names are given by the module definition files beside this one: the names FT_... are
// taken in this program by the project's own driver operations.
#define STANDIN_EXPORT extern "C" DWORD WINAPI

STANDIN_EXPORT StandIn_FT_CreateDeviceInfoList(DWORD* count) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (count == nullptr) return kInvalidParameter;
    *count = Present(s) ? 1 : 0;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_GetDeviceInfoList(ListNode* list, DWORD* count) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (list == nullptr || count == nullptr) return kInvalidParameter;
    if (!Present(s) || *count == 0) {
        *count = 0;
        return kOk;
    }
    ListNode& n = list[0];
    std::memset(&n, 0, sizeof n);
    n.flags = s.busy || s.open != nullptr ? 1 : 0;
    n.type = TypeOf(s);
    n.id = 0x04036001;
    n.locationId = LocationOf(s);
    std::snprintf(n.serialNumber, sizeof n.serialNumber, "%s", s.scenario.target.serial.c_str());
    std::snprintf(n.description, sizeof n.description, "%s", "FT232R USB UART");
    *count = 1;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_OpenEx(void* arg, DWORD flags, void** handle) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (handle == nullptr || arg == nullptr) return kInvalidParameter;
    *handle = nullptr;
    if (!Present(s)) return kNotFound;
    bool same = false;
    if (flags == 1)
        same = s.scenario.target.serial == static_cast<const char*>(arg);
    else if (flags == 4)
        same = reinterpret_cast<uintptr_t>(arg) == LocationOf(s);
    else
        return kInvalidParameter;
    if (!same) return kNotFound;
    if (s.busy || s.open != nullptr) return kNotOpened;
    s.open = new Connection;
    s.received.clear();
    s.inSince = s.model->Now();
    *handle = s.open;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_Close(void* handle) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (handle == nullptr || handle != s.open) return kInvalidHandle;
    delete s.open;
    s.open = nullptr;
    s.rxEvent = nullptr;
    WriteOutputs(s);
    return kOk;
}

STANDIN_EXPORT StandIn_FT_Write(void* handle, void* buffer, DWORD count, DWORD* written) {
    double doneAt = 0;
    Status result = kOk;
    {
        StandIn& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (written != nullptr) *written = 0;
        if (Status st = Usable(s, handle); st != kOk) return st;
        if (buffer == nullptr || written == nullptr) return kInvalidParameter;
        DWORD take = count;
        const uint64_t limit = s.scenario.unplugAfterOutBytes;
        if (limit != 0 && s.model->OutBytes() + take >= limit) {
            take = static_cast<DWORD>(limit - std::min<uint64_t>(limit, s.model->OutBytes()));
            s.unplugged = true;
            result = kIoError;
        }
        if (take > 0) doneAt = s.model->BulkOut(static_cast<const uint8_t*>(buffer), take);
        *written = take;
        doneAt -= s.model->Now();
        if (s.unplugged) WriteOutputs(s);
    }
    // The call returns when the chip has taken the bytes, at the line's pace.
    if (doneAt > 0) std::this_thread::sleep_for(std::chrono::duration<double>(doneAt));
    return result;
}

STANDIN_EXPORT StandIn_FT_Read(void* handle, void* buffer, DWORD count, DWORD* got) {
    StandIn& s = State();
    if (got != nullptr) *got = 0;
    if (buffer == nullptr || got == nullptr) return kInvalidParameter;
    DWORD timeoutMs = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (Status st = Usable(s, handle); st != kOk) return st;
        timeoutMs = s.readTimeoutMs;
    }
    const double deadline = Seconds() + (timeoutMs == 0 ? 1e9 : timeoutMs / 1000.0);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (Status st = Usable(s, handle); st != kOk) return st;
            Pump(s);
            if (s.received.size() >= count || Seconds() >= deadline) {
                const DWORD n = static_cast<DWORD>(std::min<size_t>(count, s.received.size()));
                for (DWORD i = 0; i < n; ++i) {
                    static_cast<uint8_t*>(buffer)[i] = s.received.front();
                    s.received.pop_front();
                }
                *got = n;
                return kOk;
            }
        }
        Sleep(1);
    }
}

STANDIN_EXPORT StandIn_FT_GetStatus(void* handle, DWORD* rx, DWORD* tx, DWORD* event) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    Pump(s);
    if (rx != nullptr) *rx = static_cast<DWORD>(s.received.size());
    if (tx != nullptr) *tx = 0;  // the chip takes what FT_Write hands it before the call returns
    if (event != nullptr) *event = 0;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_GetModemStatus(void* handle, DWORD* status) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    std::vector<uint8_t> data;
    if (status == nullptr) return kInvalidParameter;
    if (!Vendor(s, true, 0x05, 0, 0, &data) || data.size() < 2) return kIoError;
    *status = static_cast<DWORD>(data[0] | data[1] << 8);
    return kOk;
}

STANDIN_EXPORT StandIn_FT_SetEventNotification(void* handle, DWORD mask, void* event) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    s.rxEvent = (mask & 1) != 0 ? static_cast<HANDLE>(event) : nullptr;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_SetBaudRate(void* handle, DWORD baud) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    uint16_t value = 0, index = 0;
    if (!Divisor(baud, &value, &index)) return kInvalidBaudRate;
    return Vendor(s, false, 0x03, value, index) ? kOk : kIoError;
}

STANDIN_EXPORT StandIn_FT_SetDataCharacteristics(void* handle, UCHAR bits, UCHAR stop, UCHAR parity) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    if ((bits != 7 && bits != 8) || (stop != 0 && stop != 2) || parity > 4) return kInvalidParameter;
    const uint16_t value = static_cast<uint16_t>(bits | parity << 8 | (stop == 2 ? 2 : 0) << 11);
    return Vendor(s, false, 0x04, value, 0) ? kOk : kIoError;
}

STANDIN_EXPORT StandIn_FT_SetFlowControl(void* handle, USHORT flow, UCHAR xon, UCHAR xoff) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    return Vendor(s, false, 0x02, static_cast<uint16_t>(xon | xoff << 8), flow) ? kOk : kIoError;
}

STANDIN_EXPORT StandIn_FT_SetTimeouts(void* handle, DWORD readMs, DWORD writeMs) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    s.readTimeoutMs = readMs;
    s.writeTimeoutMs = writeMs;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_SetLatencyTimer(void* handle, UCHAR ms) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    return Vendor(s, false, 0x09, ms, 0) ? kOk : kIoError;
}

STANDIN_EXPORT StandIn_FT_Purge(void* handle, DWORD mask) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    // libftdi 1.5's coding of the reset request: 2 flushes what the chip received, 1 what it sends.
    if ((mask & 1) != 0) {
        if (!Vendor(s, false, 0x00, 2, 0)) return kIoError;
        s.received.clear();
    }
    if ((mask & 2) != 0 && !Vendor(s, false, 0x00, 1, 0)) return kIoError;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_SetBitMode(void* handle, UCHAR mask, UCHAR mode) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    return Vendor(s, false, 0x0B, static_cast<uint16_t>(mask | mode << 8), 0) ? kOk : kIoError;
}

STANDIN_EXPORT StandIn_FT_ResetPort(void* handle) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    s.model->UsbReset();  // a chip that reads its EEPROM at a reset (PinsAtReset) does so here
    s.received.clear();
    return kOk;
}

STANDIN_EXPORT StandIn_FT_CyclePort(void* handle) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    if (s.cycleRefused) return kNotSupported;
    // The converter leaves the bus and enumerates again, reading its EEPROM; the handle is dead.
    static_cast<Connection*>(handle)->valid = false;
    s.model->Enumerate();
    s.received.clear();
    s.awayUntil = s.goneAfterCycle ? 1e300 : s.model->Now() + 0.3;
    return kOk;
}

STANDIN_EXPORT StandIn_FT_ReadEE(void* handle, DWORD word, WORD* value) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    std::vector<uint8_t> data;
    if (value == nullptr || word > 0xFFFF) return kInvalidParameter;
    if (!Vendor(s, true, 0x90, 0, static_cast<uint16_t>(word), &data) || data.size() < 2) return kEepromReadFailed;
    *value = static_cast<WORD>(data[0] | data[1] << 8);
    return kOk;
}

STANDIN_EXPORT StandIn_FT_WriteEE(void* handle, DWORD word, WORD value) {
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Status st = Usable(s, handle); st != kOk) return st;
    if (word > 0xFFFF) return kInvalidParameter;
    const bool taken = Vendor(s, false, 0x91, value, static_cast<uint16_t>(word));
    SaveState(s);  // a converter keeps what was written, whatever happens to the program
    return taken ? kOk : kEepromWriteFailed;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        StandIn& s = State();
        // A program that ends without closing still leaves its record; a thread killed holding the
        // lock leaves none rather than a hang.
        if (s.mutex.try_lock()) {
            WriteOutputs(s);
            s.mutex.unlock();
        }
    }
    return TRUE;
}
