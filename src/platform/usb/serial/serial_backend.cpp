// The device list, opening and closing, time-outs, and the operations a tty has no use for.
#include "platform/usb/serial/serial_backend.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/usb/backends.h"
#include "platform/usb/serial/serial_line_settings.h"

namespace {

// A port starts as a converter chip does after opening: 9600 baud, 8 data bits, one stop bit.
constexpr uint32_t kInitialBaud = 9600;

// The group whose members may open the port (usually dialout); "dialout" when it cannot be told.
std::string GroupOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        char buffer[4096];
        group entry{};
        group* found = nullptr;
        if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            std::strcmp(found->gr_name, "root") != 0)
            return found->gr_name;
    }
    return "dialout";
}

std::string InUse(const std::string& path) { return "serial port " + path + " is in use by another program"; }

// Why the port cannot be opened, in words an operator can act on.
std::string RefusalReason(const std::string& path, int error) {
    switch (error) {
    case ENOENT: return "no such serial port: " + path;
    case ENODEV:
    case ENXIO: return "no device behind serial port " + path + " (unplugged?)";
    case EACCES:
    case EPERM:
        return "permission denied on serial port " + path + ": the user must be in the " + GroupOf(path) +
               " group (sudo usermod -aG " + GroupOf(path) + " $USER, then log in again)";
    case EBUSY: return InUse(path) + " (busy)";
    default: return "serial port " + path + ": " + std::strerror(error);
    }
}

// Keeps the reason the port could not be opened; the driver status to return.
FT_STATUS RefuseOpen(UsbBackend& backend, const std::string& path, int error) {
    if (error == EBUSY)
        backend.NoteBusy(RefusalReason(path, error));
    else
        backend.NoteFailure(RefusalReason(path, error));
    return error == ENOENT || error == ENODEV || error == ENXIO ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
}

}  // namespace

DevicePresence SerialBackend::Presence() {
    DevicePresence presence;
    presence.converter = "serial port";
    // Opening a port to look would toggle its modem lines, which resets some devices: the node
    // and this user's rights on it tell enough.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        presence.state = DevicePresenceState::NotFound;
        presence.reason = RefusalReason(path_, errno);
    } else if (::access(path_.c_str(), R_OK | W_OK) != 0) {
        presence.state =
            errno == EACCES || errno == EPERM ? DevicePresenceState::NoPermission : DevicePresenceState::NotFound;
        presence.reason = RefusalReason(path_, errno);
    }
    return presence;
}

std::unique_ptr<UsbBackend> MakeSerialBackend(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error != nullptr) *error = "serial: needs the path of a serial port, e.g. serial:/dev/ttyUSB0";
        return nullptr;
    }
    return std::make_unique<SerialBackend>(path);
}

SerialBackend::SerialBackend(std::string path) : path_(std::move(path)) {}

SerialBackend::~SerialBackend() {
    if (session_.fd >= 0) {
        ::ioctl(session_.fd, TIOCNXCL);
        ::close(session_.fd);
    }
}

SerialBackend::Session* SerialBackend::SessionFor(FT_HANDLE handle) {
    return handle == static_cast<FT_HANDLE>(&session_) && session_.fd >= 0 ? &session_ : nullptr;
}

FT_STATUS SerialBackend::CreateDeviceInfoList(uint32_t* deviceCount) {
    if (deviceCount == nullptr) return FT_INVALID_PARAMETER;
    *deviceCount = 1;  // the port named; whether it is there shows at the open
    return FT_OK;
}

FT_STATUS SerialBackend::GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) {
    if (list == nullptr || deviceCount == nullptr) return FT_INVALID_PARAMETER;
    FtDeviceListEntry& entry = list[0];
    std::memset(&entry, 0, sizeof entry);
    entry.flags = session_.fd >= 0 ? 1u : 0u;  // bit 0: opened
    entry.type = kDeviceTypeNoPinConfiguration;
    const size_t n = std::min(path_.size(), sizeof entry.description - 1);
    std::memcpy(entry.description, path_.data(), n);
    entry.handle = session_.fd >= 0 ? static_cast<FT_HANDLE>(&session_) : nullptr;
    *deviceCount = 1;
    return FT_OK;
}

FT_STATUS SerialBackend::Open(int deviceIndex, FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (session_.fd >= 0) return FT_DEVICE_NOT_OPENED;  // one open at a time
    if (deviceIndex != 0) return FT_DEVICE_NOT_FOUND;
    // Non-blocking from the start: the open must not wait for a carrier, and reads and writes
    // wait with poll() under our own time-outs.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RefuseOpen(*this, path_, errno);
    if (!isatty(fd)) {
        ::close(fd);
        NoteFailure(path_ + " is not a serial port");
        return FT_DEVICE_NOT_OPENED;
    }
    // One program at a time, or two would interleave their bytes on the line: the advisory lock
    // that other serial tools take too, and the kernel's exclusive mode, which refuses every
    // further open (except to root, whom the lock still stops).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            NoteBusy(InUse(path_));
            return FT_DEVICE_NOT_OPENED;
        }
        return RefuseOpen(*this, path_, error);
    }
    if (::ioctl(fd, TIOCEXCL) != 0 || SerialMakeRaw(fd) != 0 || SerialSetLineRate(fd, kInitialBaud) != 0) {
        const int error = errno;
        ::close(fd);
        return RefuseOpen(*this, path_, error);
    }
    session_ = Session{};
    session_.fd = fd;
    *handle = &session_;
    return FT_OK;
}

FT_STATUS SerialBackend::Close(FT_HANDLE handle) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    ::ioctl(session->fd, TIOCNXCL);  // the lock goes with the descriptor
    const int rc = ::close(session->fd);
    session_ = Session{};
    return rc == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialBackend::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    session->readTimeoutMs = readMs;
    session->writeTimeoutMs = writeMs;
    return FT_OK;
}

// A tty has no EEPROM, configurable pins or port reset; a device of type 0 never asks for them.
FT_STATUS SerialBackend::EE_Read(FT_HANDLE handle, FtProgramData* /*data*/) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}

FT_STATUS SerialBackend::EE_Program(FT_HANDLE handle, FtProgramData* /*data*/) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}

FT_STATUS SerialBackend::ResetPort(FT_HANDLE handle) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}

FT_STATUS SerialBackend::SetBitMode(FT_HANDLE handle, uint8_t /*mask*/, uint8_t /*mode*/) {
    return SessionFor(handle) == nullptr ? FT_INVALID_HANDLE : FT_NOT_SUPPORTED;
}
