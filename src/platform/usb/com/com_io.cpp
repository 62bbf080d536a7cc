// Bytes in and out of the port: the receive count, reads and writes under the time-outs, purge.
// The driver applies the time-outs (SetCommTimeouts): a read or write that runs out of time
// returns what it moved so far, which is the answer.
#include "platform/usb/com/com_backend.h"

namespace {

// A caller polling the receive count waits about this long per call when nothing is there.
constexpr DWORD kStatusWaitMs = 1;

}  // namespace

bool ComPortQueues(HANDLE port, uint32_t* rx, uint32_t* tx) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) return false;
    if (rx != nullptr) *rx = status.cbInQue;
    if (tx != nullptr) *tx = status.cbOutQue;
    return true;
}

FT_STATUS ComPortBackend::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    // A read waits for all its bytes until readMs has passed (0: without limit); so does a write.
    COMMTIMEOUTS limits{};
    limits.ReadTotalTimeoutConstant = readMs;
    limits.WriteTotalTimeoutConstant = writeMs;
    return SetCommTimeouts(session->port, &limits) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS ComPortBackend::GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    uint32_t waiting = 0, queued = 0;
    if (!ComPortQueues(session->port, &waiting, &queued)) return FT_IO_ERROR;
    if (waiting == 0 && statusMayWait.load()) {
        Sleep(kStatusWaitMs);
        if (!ComPortQueues(session->port, &waiting, &queued)) return FT_IO_ERROR;
    }
    if (rx != nullptr) *rx = waiting;
    if (tx != nullptr) *tx = queued;
    if (event != nullptr) *event = 0;
    return FT_OK;
}

FT_STATUS ComPortBackend::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (got == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *got = 0;
    if (count == 0) return FT_OK;
    DWORD n = 0;
    if (!ReadFile(session->port, buffer, count, &n, nullptr)) return FT_IO_ERROR;
    *got = n;
    return FT_OK;
}

FT_STATUS ComPortBackend::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *written = 0;
    if (count == 0) return FT_OK;
    DWORD n = 0;
    if (!WriteFile(session->port, buffer, count, &n, nullptr)) return FT_IO_ERROR;
    *written = n;
    return FT_OK;
}

FT_STATUS ComPortBackend::Purge(FT_HANDLE handle, uint32_t mask) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    DWORD flags = 0;
    if ((mask & FT_PURGE_RX) != 0) flags |= PURGE_RXCLEAR | PURGE_RXABORT;
    if ((mask & FT_PURGE_TX) != 0) flags |= PURGE_TXCLEAR | PURGE_TXABORT;
    if (flags == 0) return FT_OK;
    return PurgeComm(session->port, flags) ? FT_OK : FT_IO_ERROR;
}
