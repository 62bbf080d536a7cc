// The device list, opening and closing, and the operations a COM port has no use for.
#include "platform/usb/com/com_backend.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/usb/backends.h"

namespace {

// A port starts as a converter chip does after opening: 9600 baud, 8 data bits, one stop bit.
constexpr DWORD kInitialBaud = 9600;
// Room in the driver's queues; the FTDI driver's own default, more than any frame the link sends.
constexpr DWORD kQueueBytes = 4096;

std::string SystemText(DWORD error) {
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

// Why the port could not be opened, in words an operator can act on; the driver status to return.
FT_STATUS RefuseOpen(UsbBackend& backend, const std::string& port, DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        backend.NoteFailure("no such serial port: " + port + " (zal-flash --list shows the COM ports)");
        return FT_DEVICE_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A port is opened without sharing: another program's open is what refuses this one.
        backend.NoteFailure("serial port " + port + " is in use by another program");
        return FT_DEVICE_NOT_OPENED;
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
        backend.NoteFailure("no device behind serial port " + port + " (unplugged?)");
        return FT_DEVICE_NOT_FOUND;
    default: backend.NoteFailure("serial port " + port + ": " + SystemText(error)); return FT_DEVICE_NOT_OPENED;
    }
}

// Raw 8N1 at the initial rate, no flow control, DTR and RTS raised as a POSIX open raises them.
bool MakeRaw(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    dcb.BaudRate = kInitialBaud;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(port, &dcb) != 0;
}

}  // namespace

std::string ComPortFileName(const std::string& port) { return port.rfind("\\\\.\\", 0) == 0 ? port : "\\\\.\\" + port; }

std::unique_ptr<UsbBackend> MakeSerialBackend(const std::string& port, std::string* error) {
    if (port.empty()) {
        if (error != nullptr) *error = "serial: needs the name of a serial port, e.g. serial:COM3";
        return nullptr;
    }
    return std::make_unique<ComPortBackend>(port);
}

ComPortBackend::ComPortBackend(std::string port) : port_(std::move(port)) {}

ComPortBackend::~ComPortBackend() {
    if (session_.port != INVALID_HANDLE_VALUE) CloseHandle(session_.port);
}

ComPortBackend::Session* ComPortBackend::SessionFor(FT_HANDLE handle) {
    return handle == static_cast<FT_HANDLE>(&session_) && session_.port != INVALID_HANDLE_VALUE ? &session_ : nullptr;
}

HANDLE ComPortBackend::SystemHandle(FT_HANDLE handle) {
    Session* session = SessionFor(handle);
    return session ? session->port : INVALID_HANDLE_VALUE;
}

FT_STATUS ComPortBackend::CreateDeviceInfoList(uint32_t* deviceCount) {
    if (deviceCount == nullptr) return FT_INVALID_PARAMETER;
    *deviceCount = 1;  // the port named; whether it is there shows at the open
    return FT_OK;
}

FT_STATUS ComPortBackend::GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) {
    if (list == nullptr || deviceCount == nullptr) return FT_INVALID_PARAMETER;
    FtDeviceListEntry& entry = list[0];
    std::memset(&entry, 0, sizeof entry);
    const bool open = session_.port != INVALID_HANDLE_VALUE;
    entry.flags = open ? 1u : 0u;  // bit 0: opened
    entry.type = kDeviceTypeNoPinConfiguration;
    const size_t n = std::min(port_.size(), sizeof entry.description - 1);
    std::memcpy(entry.description, port_.data(), n);
    entry.handle = open ? static_cast<FT_HANDLE>(&session_) : nullptr;
    *deviceCount = 1;
    return FT_OK;
}

FT_STATUS ComPortBackend::Open(int deviceIndex, FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (session_.port != INVALID_HANDLE_VALUE) return FT_DEVICE_NOT_OPENED;  // one open at a time
    if (deviceIndex != 0) return FT_DEVICE_NOT_FOUND;
    // Share mode 0: one program at a time, or two would interleave their bytes on the line.
    const HANDLE port = CreateFileA(ComPortFileName(port_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return RefuseOpen(*this, port_, GetLastError());
    if (GetFileType(port) != FILE_TYPE_CHAR) {
        CloseHandle(port);
        NoteFailure(port_ + " is not a serial port");
        return FT_DEVICE_NOT_OPENED;
    }
    COMMTIMEOUTS noLimit{};
    if (!SetupComm(port, kQueueBytes, kQueueBytes) || !MakeRaw(port) || !SetCommTimeouts(port, &noLimit)) {
        const DWORD error = GetLastError();
        CloseHandle(port);
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
            NoteFailure(port_ + " is not a serial port");
            return FT_DEVICE_NOT_OPENED;
        }
        return RefuseOpen(*this, port_, error);
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    session_.port = port;
    *handle = &session_;
    return FT_OK;
}

FT_STATUS ComPortBackend::Close(FT_HANDLE handle) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    const BOOL closed = CloseHandle(session->port);
    session_ = Session{};
    return closed ? FT_OK : FT_IO_ERROR;
}

// A COM port has no EEPROM, configurable pins or port reset; a device of type 0 never asks for them.
FT_STATUS ComPortBackend::EE_Read(FT_HANDLE handle, FtProgramData* /*data*/) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}

FT_STATUS ComPortBackend::EE_Program(FT_HANDLE handle, FtProgramData* /*data*/) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}

FT_STATUS ComPortBackend::ResetPort(FT_HANDLE handle) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}

FT_STATUS ComPortBackend::SetBitMode(FT_HANDLE handle, uint8_t /*mask*/, uint8_t /*mode*/) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}
