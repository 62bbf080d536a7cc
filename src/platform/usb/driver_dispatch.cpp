// The sixteen driver operations: each goes to the current backend and, when a trace is on, is
// recorded with the status it returned.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/os/file_access.h"
#include "platform/usb/driver_trace.h"
#include "platform/usb/usb_driver.h"

namespace {

// What every operation returns while no backend is installed.
constexpr FT_STATUS kNoBackend = FT_DEVICE_NOT_FOUND;

// Serialises UsbSetBackend calls only; the driver operations read current without taking it.
std::mutex ownerMutex;
// Holds the backend's lifetime, while current below is a plain pointer to the same object that
// each operation can load without a lock.
std::unique_ptr<UsbBackend> owner;
std::atomic<UsbBackend*> current{nullptr};

// False until UsbSetPinsTakeEffectAtReset is called. D2xxBackend::ResetPort reads it to decide
// whether a plain USB reset leaves the pin change unconfirmed.
std::atomic<bool> pinsTakeEffectAtReset{false};

// The last driver call was a status query that found nothing waiting.
std::atomic<bool> pollingForBytes{false};
// When the polls began to find nothing (steady clock, nanoseconds); the wait in each grows after
// kQuietBeforeLongWait of that.
std::atomic<int64_t> emptySince{0};
// 250 ms in nanoseconds, the unit of SteadyNowNs. Until a run of empty polls has lasted longer
// than this, the wait given to the backend is 1 ms; after it, kLongStatusWaitMs.
constexpr int64_t kQuietBeforeLongWaitNs = 250'000'000;
constexpr int kLongStatusWaitMs = 20;

// The steady clock never jumps when the system time is set, so the length of a quiet spell cannot
// come out negative or suddenly huge.
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every operation but the status query ends a run of status polls: the next query after it must
// not wait (see FT_GetStatus), so that the query ahead of each write never delays it.
UsbBackend* BackendEndingPoll() {
    // Relaxed order is enough for a flag that guards no other data. The acquire below pairs with
    // the release in UsbSetBackend, so whoever sees the new pointer also sees the backend fully
    // built.
    pollingForBytes.store(false, std::memory_order_relaxed);
    return current.load(std::memory_order_acquire);
}

}  // namespace

// A null backend is accepted: current becomes null and the operations then return kNoBackend.
void UsbSetBackend(std::unique_ptr<UsbBackend> backend) {
    std::lock_guard<std::mutex> lock(ownerMutex);
    current.store(backend.get(), std::memory_order_release);
    // The old backend goes only after the new one is in place. Nothing may still be calling it.
    owner = std::move(backend);
}

// The pointer is borrowed: the next UsbSetBackend call destroys the object behind it, so it must
// not be kept across one.
UsbBackend* UsbCurrentBackend() { return current.load(std::memory_order_acquire); }

DevicePresence ProbeSelectedDevice() {
    if (UsbBackend* backend = UsbCurrentBackend()) return backend->Presence();
    return {DevicePresenceState::NotFound, "", "", "no device selected"};
}

// Returns a copy made under the lock, so a failure noted by another thread meanwhile cannot change
// the text being read.
DriverFailure UsbBackend::LastFailure() const {
    std::lock_guard<std::mutex> lock(notesMutex_);
    return failure_;
}

// Replaces whatever failure was noted before; the false marks it as a failure other than a busy
// device, which NoteBusy records with true.
void UsbBackend::NoteFailure(const std::string& reason) {
    std::lock_guard<std::mutex> lock(notesMutex_);
    failure_ = {reason, false};
}

void UsbBackend::NoteBusy(const std::string& reason) {
    std::lock_guard<std::mutex> lock(notesMutex_);
    failure_ = {reason, true};
}

// An empty reason with the busy mark off stands for no failure.
void UsbBackend::ClearFailure() { NoteFailure(""); }

void UsbBackend::NoteResetWay(const std::string& way) {
    std::lock_guard<std::mutex> lock(notesMutex_);
    resetWay_ = way;
}

// The swap reads and empties the note under one lock, so each note is handed out once; a second
// call returns an empty string.
std::string UsbBackend::TakeResetWay() {
    std::lock_guard<std::mutex> lock(notesMutex_);
    std::string way;
    way.swap(resetWay_);
    return way;
}

// Unlike the reset way, this note is not used up by reading it: it stays until another replaces it
// or the next FT_ResetPort clears it.
void UsbBackend::NotePinsUnconfirmed(const std::string& reason) {
    std::lock_guard<std::mutex> lock(notesMutex_);
    pinsUnconfirmed_ = reason;
}

std::string UsbBackend::PinsUnconfirmed() const {
    std::lock_guard<std::mutex> lock(notesMutex_);
    return pinsUnconfirmed_;
}

void UsbSetPinsTakeEffectAtReset(bool atReset) { pinsTakeEffectAtReset.store(atReset); }

bool UsbPinsTakeEffectAtReset() { return pinsTakeEffectAtReset.load(); }

FT_STATUS FT_CreateDeviceInfoList(uint32_t* deviceCount) {
    UsbBackend* b = BackendEndingPoll();
    FT_STATUS st = kNoBackend;
    if (b != nullptr) {
        st = b->CreateDeviceInfoList(deviceCount);
    } else if (deviceCount != nullptr) {
        *deviceCount = 0;
    }
    // The trace is written after the backend has answered, so it records the resulting status and
    // count; a null count pointer is recorded as 0.
    if (UsbTraceOn()) UsbTraceCreateDeviceInfoList(st, deviceCount != nullptr ? *deviceCount : 0);
    return st;
}

FT_STATUS FT_GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->GetDeviceInfoList(list, deviceCount) : kNoBackend;
    if (UsbTraceOn()) {
        const uint32_t count = deviceCount != nullptr ? *deviceCount : 0;
        // Entry 0 is read only after a success that reported at least one device. Otherwise the
        // type is left out of the trace, since the list may hold nothing valid.
        const bool entry0 = st == FT_OK && list != nullptr && count > 0;
        UsbTraceGetDeviceInfoList(st, count, entry0 ? &list[0].type : nullptr);
    }
    return st;
}

FT_STATUS FT_Open(int deviceIndex, FT_HANDLE* handle) {
    UsbBackend* b = BackendEndingPoll();
    // Cleared before the attempt, so that a reason found in LastFailure afterwards does not come
    // from an earlier session.
    if (b != nullptr) b->ClearFailure();
    const FT_STATUS st = b != nullptr ? b->Open(deviceIndex, handle) : kNoBackend;
    if (UsbTraceOn()) UsbTraceOpen(st, deviceIndex);
    return st;
}

FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->Purge(handle, mask) : kNoBackend;
    if (UsbTraceOn()) UsbTracePurge(st, mask);
    return st;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->SetTimeouts(handle, readTimeoutMs, writeTimeoutMs) : kNoBackend;
    if (UsbTraceOn()) UsbTraceSetTimeouts(st, readTimeoutMs, writeTimeoutMs);
    return st;
}

namespace {

// Null data is traced as four zero pins and no serial. serialValid tells whether the serial buffer
// may be read at all.
void TraceEeprom(const char* op, FT_STATUS st, const FtProgramData* data, bool serialValid) {
    uint8_t pins[4] = {0, 0, 0, 0};
    const char* serial = nullptr;
    if (data != nullptr) {
        pins[0] = data->cbus0;
        pins[1] = data->cbus1;
        pins[2] = data->cbus2;
        pins[3] = data->cbus3;
        if (serialValid) serial = data->serialNumber;
    }
    UsbTraceEeprom(op, st, pins, serial);
}

}  // namespace

FT_STATUS FT_EE_Read(FT_HANDLE handle, FtProgramData* data) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->EE_Read(handle, data) : kNoBackend;
    // After a failed read the serial buffer holds nothing that was read.
    if (UsbTraceOn()) TraceEeprom("FT_EE_Read", st, data, st == FT_OK);
    return st;
}

FT_STATUS FT_EE_Program(FT_HANDLE handle, FtProgramData* data) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->EE_Program(handle, data) : kNoBackend;
    // Here the serial number is the caller's own input, so it is traced whatever the status.
    if (UsbTraceOn()) TraceEeprom("FT_EE_Program", st, data, true);
    return st;
}

// Both notes are emptied before the backend runs, so what is found afterwards belongs to this
// reset. The way is taken once, then used for the operator's message and the trace; the note on
// unconfirmed pins is left for PinsUnconfirmed.
FT_STATUS FT_ResetPort(FT_HANDLE handle) {
    UsbBackend* b = BackendEndingPoll();
    if (b != nullptr) {
        b->NoteResetWay("");
        b->NotePinsUnconfirmed("");
    }
    const FT_STATUS st = b != nullptr ? b->ResetPort(handle) : kNoBackend;
    const std::string way = b != nullptr ? b->TakeResetWay() : "";
    if (!way.empty()) std::fprintf(stderr, "%s: %s\n", ProgramShortName(), way.c_str());
    if (UsbTraceOn()) UsbTraceResetPort(st, way);
    return st;
}

FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->SetBitMode(handle, mask, mode) : kNoBackend;
    if (UsbTraceOn()) UsbTraceSetBitMode(st, mask, mode);
    return st;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->SetDataCharacteristics(handle, wordLength, stopBits, parity) : kNoBackend;
    if (UsbTraceOn()) UsbTraceSetDataCharacteristics(st, wordLength, stopBits, parity);
    return st;
}

FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t flowControl, uint8_t xon, uint8_t xoff) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->SetFlowControl(handle, flowControl, xon, xoff) : kNoBackend;
    if (UsbTraceOn()) UsbTraceSetFlowControl(st, flowControl, xon, xoff);
    return st;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baudRate) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->SetBaudRate(handle, baudRate) : kNoBackend;
    if (UsbTraceOn()) UsbTraceSetBaudRate(st, baudRate);
    return st;
}

// The first query after another operation may not wait. If it finds 0 bytes, it starts the quiet
// spell and the next query may wait 1 ms; once the spell exceeds 250 ms, the limit becomes 20 ms.
// A query that finds bytes or fails ends the run, and the one after it again may not wait.
FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes, uint32_t* eventState) {
    UsbBackend* b = current.load(std::memory_order_acquire);  // keeps the polling state
    const bool polling = pollingForBytes.load(std::memory_order_relaxed);
    if (b != nullptr) {
        // Both hints are stored before the backend is called, because they apply to this very
        // query.
        b->statusMayWait.store(polling, std::memory_order_relaxed);
        const bool quietLong =
            polling && SteadyNowNs() - emptySince.load(std::memory_order_relaxed) > kQuietBeforeLongWaitNs;
        b->statusWaitMs.store(quietLong ? kLongStatusWaitMs : 1, std::memory_order_relaxed);
    }
    const FT_STATUS st = b != nullptr ? b->GetStatus(handle, rxBytes, txBytes, eventState) : kNoBackend;
    // A failed query, or one without an rxBytes pointer, does not count as empty and so ends the
    // run.
    const bool empty = st == FT_OK && rxBytes != nullptr && *rxBytes == 0;
    // Only the first empty query of a run sets the start; setting it on each one would keep the
    // measured quiet time near zero and the long wait would never begin.
    if (empty && !polling) emptySince.store(SteadyNowNs(), std::memory_order_relaxed);
    pollingForBytes.store(empty, std::memory_order_relaxed);
    // A failed query is traced with 0 bytes, so repeated failures with the same status still join
    // into one run in the trace.
    if (UsbTraceOn()) UsbTraceGetStatus(st, st == FT_OK && rxBytes != nullptr ? *rxBytes : 0);
    return st;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned) {
    UsbBackend* b = BackendEndingPoll();
    FT_STATUS st = kNoBackend;
    if (b != nullptr) {
        st = b->Read(handle, buffer, bytesToRead, bytesReturned);
    } else if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    if (UsbTraceOn()) {
        // Never trust a count beyond the buffer when reading it back for the trace.
        const uint32_t got = bytesReturned != nullptr ? std::min(*bytesReturned, bytesToRead) : 0;
        // If 16 bytes were asked for and the backend reported 20, only 16 are read from the buffer
        // here; the caller still gets the reported count.
        UsbTraceRead(st, bytesToRead, buffer, got);
    }
    return st;
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten) {
    UsbBackend* b = BackendEndingPoll();
    FT_STATUS st = kNoBackend;
    if (b != nullptr) {
        st = b->Write(handle, buffer, bytesToWrite, bytesWritten);
    } else if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (UsbTraceOn()) {
        // Only the part reported as written is traced as data: with 10 bytes asked and 4 written,
        // the line shows both counts and the first 4 bytes.
        const uint32_t written = bytesWritten != nullptr ? std::min(*bytesWritten, bytesToWrite) : 0;
        UsbTraceWrite(st, bytesToWrite, written, buffer);
    }
    return st;
}

// Closes the session only: the backend stays installed, so a later FT_Open goes to the same one.
FT_STATUS FT_Close(FT_HANDLE handle) {
    UsbBackend* b = BackendEndingPoll();
    const FT_STATUS st = b != nullptr ? b->Close(handle) : kNoBackend;
    if (UsbTraceOn()) UsbTraceClose(st);
    return st;
}
