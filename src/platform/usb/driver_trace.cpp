#include "platform/usb/driver_trace.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/clock.h"

namespace {

using Json = nlohmann::ordered_json;

// Write the collected lines out once this much has gathered, or this long after the last write.
constexpr std::size_t kWriteAtBytes = 64 * 1024;
constexpr auto kWriteAfter = std::chrono::seconds(1);
// The longest serial number text taken from a record.
constexpr std::size_t kMaxSerialText = 1600;

struct TraceState {
    std::mutex mutex;
    std::atomic<bool> on{false};
    std::FILE* file = nullptr;
    double start = 0;
    std::string buffer;
    std::chrono::steady_clock::time_point lastWrite;
    // A run of identical status calls not yet written.
    bool runPending = false;
    FT_STATUS runStatus = 0;
    uint32_t runRx = 0;
    double runT = 0;
    uint64_t runRepeat = 0;
};

// Never destroyed: a driver call may still come while the process is exiting.
TraceState& State() {
    static TraceState* state = new TraceState;
    return *state;
}

double SinceStart(const TraceState& s) {
    // Microseconds are plenty, and keep the numbers short.
    return std::round((ClockNow() - s.start) * 1e6) / 1e6;
}

void WriteBufferLocked(TraceState& s) {
    if (s.file != nullptr && !s.buffer.empty()) {
        std::fwrite(s.buffer.data(), 1, s.buffer.size(), s.file);
        std::fflush(s.file);
    }
    s.buffer.clear();
    s.lastWrite = std::chrono::steady_clock::now();
}

void AppendLocked(TraceState& s, const Json& line) {
    // Text from a device may hold any bytes: never let an invalid UTF-8 sequence throw.
    s.buffer += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    s.buffer += '\n';
    if (s.buffer.size() >= kWriteAtBytes || std::chrono::steady_clock::now() - s.lastWrite >= kWriteAfter) {
        WriteBufferLocked(s);
    }
}

Json Head(const char* op, FT_STATUS status, double t) {
    Json j;
    j["op"] = op;
    j["status"] = status;
    j["t"] = t;
    return j;
}

void WriteRunLocked(TraceState& s) {
    if (!s.runPending) return;
    s.runPending = false;
    Json j = Head("FT_GetStatus", s.runStatus, s.runT);
    j["rx"] = s.runRx;
    j["repeat"] = s.runRepeat;
    AppendLocked(s, j);
}

template <class Fill>
void Record(const char* op, FT_STATUS status, Fill fill) {
    TraceState& s = State();
    if (!s.on.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file == nullptr) return;
    WriteRunLocked(s);
    Json j = Head(op, status, SinceStart(s));
    fill(j);
    AppendLocked(s, j);
}

std::string Hex(const void* data, uint32_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (data == nullptr) return out;
    const auto* p = static_cast<const uint8_t*>(data);
    out.resize(size * 2u);
    for (uint32_t i = 0; i < size; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 0x0F];
    }
    return out;
}

void CloseLocked(TraceState& s) {
    if (s.file == nullptr) return;
    WriteRunLocked(s);
    WriteBufferLocked(s);
    std::fclose(s.file);
    s.file = nullptr;
    s.on.store(false, std::memory_order_release);
}

void FlushAtExit() {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CloseLocked(s);
}

}  // namespace

int UsbSetTrace(const std::string& path) {
    static std::once_flag atExit;
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CloseLocked(s);
    if (path.empty()) return 0;
    s.file = std::fopen(path.c_str(), "w");
    if (s.file == nullptr) return -1;
    std::call_once(atExit, [] { std::atexit(FlushAtExit); });
    s.start = ClockNow();
    s.buffer.clear();
    s.lastWrite = std::chrono::steady_clock::now();
    s.runPending = false;
    s.on.store(true, std::memory_order_release);
    return 0;
}

bool UsbTraceOn() { return State().on.load(std::memory_order_acquire); }

void UsbTraceFlush() {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    WriteRunLocked(s);
    WriteBufferLocked(s);
}

void UsbTraceCreateDeviceInfoList(FT_STATUS status, uint32_t count) {
    Record("FT_CreateDeviceInfoList", status, [&](Json& j) { j["count"] = count; });
}

void UsbTraceGetDeviceInfoList(FT_STATUS status, uint32_t count, const uint32_t* type) {
    Record("FT_GetDeviceInfoList", status, [&](Json& j) {
        j["count"] = count;
        if (type != nullptr) j["type"] = *type;
    });
}

void UsbTraceOpen(FT_STATUS status, int index) {
    Record("FT_Open", status, [&](Json& j) { j["index"] = index; });
}

void UsbTracePurge(FT_STATUS status, uint32_t mask) {
    Record("FT_Purge", status, [&](Json& j) { j["mask"] = mask; });
}

void UsbTraceSetTimeouts(FT_STATUS status, uint32_t readMs, uint32_t writeMs) {
    Record("FT_SetTimeouts", status, [&](Json& j) {
        j["read"] = readMs;
        j["write"] = writeMs;
    });
}

void UsbTraceEeprom(const char* op, FT_STATUS status, const uint8_t pins[4], const char* serial) {
    Record(op, status, [&](Json& j) {
        j["pins"] = Json::array({pins[0], pins[1], pins[2], pins[3]});
        j["serial"] = serial != nullptr ? std::string(serial, strnlen(serial, kMaxSerialText)) : std::string();
    });
}

void UsbTraceResetPort(FT_STATUS status) {
    Record("FT_ResetPort", status, [](Json&) {});
}

void UsbTraceSetBitMode(FT_STATUS status, uint8_t mask, uint8_t mode) {
    Record("FT_SetBitMode", status, [&](Json& j) {
        j["mask"] = mask;
        j["mode"] = mode;
    });
}

void UsbTraceSetDataCharacteristics(FT_STATUS status, uint8_t bits, uint8_t stop, uint8_t parity) {
    Record("FT_SetDataCharacteristics", status, [&](Json& j) {
        j["bits"] = bits;
        j["stop"] = stop;
        j["parity"] = parity;
    });
}

void UsbTraceSetFlowControl(FT_STATUS status, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Record("FT_SetFlowControl", status, [&](Json& j) {
        j["flow"] = flow;
        j["xon"] = xon;
        j["xoff"] = xoff;
    });
}

void UsbTraceSetBaudRate(FT_STATUS status, uint32_t baud) {
    Record("FT_SetBaudRate", status, [&](Json& j) { j["baud"] = baud; });
}

void UsbTraceGetStatus(FT_STATUS status, uint32_t rx) {
    TraceState& s = State();
    if (!s.on.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file == nullptr) return;
    if (s.runPending && s.runStatus == status && s.runRx == rx) {
        ++s.runRepeat;
        return;
    }
    WriteRunLocked(s);
    s.runPending = true;
    s.runStatus = status;
    s.runRx = rx;
    s.runT = SinceStart(s);
    s.runRepeat = 1;
}

void UsbTraceRead(FT_STATUS status, uint32_t asked, const void* data, uint32_t got) {
    Record("FT_Read", status, [&](Json& j) {
        j["asked"] = asked;
        j["data"] = Hex(data, got);
    });
}

void UsbTraceWrite(FT_STATUS status, uint32_t asked, uint32_t written, const void* data) {
    Record("FT_Write", status, [&](Json& j) {
        j["asked"] = asked;
        j["written"] = written;
        j["data"] = Hex(data, written);
    });
}

void UsbTraceClose(FT_STATUS status) {
    Record("FT_Close", status, [](Json&) {});
}
