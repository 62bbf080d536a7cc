#include "platform/usb/driver_trace.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/clock.h"
#include "platform/os/file_access.h"
#include "text/hex_text.h"

namespace {

using Json = nlohmann::ordered_json;

// A run of identical status calls is written as one line when it ends, and at the latest once it
// has lasted this long (clock seconds), so a long wait for the device shows as one line a second
// and a killed program loses at most that much of it.
constexpr double kRunLineEvery = 1.0;
// The longest serial number text taken from a record.
constexpr std::size_t kMaxSerialText = 1600;

struct TraceState {
    std::mutex mutex;
    std::atomic<bool> on{false};
    int fd = -1;
    std::string path;
    double start = 0;
    std::string line;  // the line being written, kept to reuse its memory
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

void CloseFileLocked(TraceState& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.on.store(false, std::memory_order_release);
}

// A trace with a gap would mislead: after the first failed write nothing more is traced, and the
// operator hears of it once.
void GiveUpLocked(TraceState& s, int error) {
    std::fprintf(stderr, "%s: the driver trace %s cannot be written (%s); nothing further is traced\n",
                 ProgramShortName(), s.path.c_str(), ErrorText(error).c_str());
    CloseFileLocked(s);
}

// Each line goes to the file with its own write, so it is there as soon as its call has returned:
// a crash or a kill loses nothing already traced.
void WriteLineLocked(TraceState& s, const Json& line) {
    if (s.fd < 0) return;
    // Text from a device may hold any bytes: never let an invalid UTF-8 sequence throw.
    s.line = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    s.line += '\n';
    const char* p = s.line.data();
    std::size_t left = s.line.size();
    while (left > 0) {
        const ssize_t n = ::write(s.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            GiveUpLocked(s, n < 0 ? errno : ENOSPC);
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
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
    WriteLineLocked(s, j);
}

template <class Fill>
void Record(const char* op, FT_STATUS status, Fill fill) {
    TraceState& s = State();
    if (!s.on.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd < 0) return;
    WriteRunLocked(s);
    Json j = Head(op, status, SinceStart(s));
    fill(j);
    WriteLineLocked(s, j);
}

void CloseLocked(TraceState& s) {
    if (s.fd < 0) return;
    WriteRunLocked(s);
    CloseFileLocked(s);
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
    s.fd = CreateForWriting(path.c_str());
    if (s.fd < 0) return -1;
    std::call_once(atExit, [] { std::atexit(FlushAtExit); });
    s.path = path;
    s.start = ClockNow();
    s.runPending = false;
    s.on.store(true, std::memory_order_release);
    return 0;
}

bool UsbTraceOn() { return State().on.load(std::memory_order_acquire); }

void UsbTraceFlush() {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    WriteRunLocked(s);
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

void UsbTraceResetPort(FT_STATUS status, const std::string& way) {
    Record("FT_ResetPort", status, [&](Json& j) {
        if (!way.empty()) j["way"] = way;
    });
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
    if (s.fd < 0) return;
    const double t = SinceStart(s);
    if (s.runPending && s.runStatus == status && s.runRx == rx) {
        ++s.runRepeat;
        if (t - s.runT >= kRunLineEvery) WriteRunLocked(s);
        return;
    }
    WriteRunLocked(s);
    s.runPending = true;
    s.runStatus = status;
    s.runRx = rx;
    s.runT = t;
    s.runRepeat = 1;
}

void UsbTraceRead(FT_STATUS status, uint32_t asked, const void* data, uint32_t got) {
    Record("FT_Read", status, [&](Json& j) {
        j["asked"] = asked;
        j["data"] = HexText(data, got);
    });
}

void UsbTraceWrite(FT_STATUS status, uint32_t asked, uint32_t written, const void* data) {
    Record("FT_Write", status, [&](Json& j) {
        j["asked"] = asked;
        j["written"] = written;
        j["data"] = HexText(data, written);
    });
}

void UsbTraceClose(FT_STATUS status) {
    Record("FT_Close", status, [](Json&) {});
}
