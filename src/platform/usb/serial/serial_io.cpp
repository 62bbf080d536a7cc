// Bytes in and out of the port: the receive count, reads and writes under the time-outs, purge.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/usb/serial/serial_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

// A caller polling the receive count waits at most this long per call when nothing is there.

std::optional<Clock::time_point> DeadlineAfter(uint32_t timeoutMs) {
    if (timeoutMs == 0) return std::nullopt;  // no limit
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Waits for `events` until the deadline. Returns poll()'s result: 0 when the time is up.
int WaitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return 0;
            timeoutMs = static_cast<int>(left);
        }
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        return rc;
    }
}

}  // namespace

FT_STATUS SerialBackend::GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    int waiting = 0;
    if (ioctl(session->fd, FIONREAD, &waiting) != 0) return FT_IO_ERROR;
    if (waiting == 0) {
        pollfd p{session->fd, POLLIN, 0};
        if (poll(&p, 1, statusMayWait.load() ? statusWaitMs.load() : 0) > 0) {
            if (ioctl(session->fd, FIONREAD, &waiting) != 0) return FT_IO_ERROR;
            // Hung up with nothing left to read: the port is gone (it would also answer every
            // later poll at once).
            if (waiting == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return FT_IO_ERROR;
        }
    }
    int queued = 0;
    if (ioctl(session->fd, TIOCOUTQ, &queued) != 0) queued = 0;
    if (rx != nullptr) *rx = static_cast<uint32_t>(waiting);
    if (tx != nullptr) *tx = static_cast<uint32_t>(queued);
    if (event != nullptr) *event = 0;
    return FT_OK;
}

FT_STATUS SerialBackend::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (got == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *got = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const std::optional<Clock::time_point> deadline = DeadlineAfter(session->readTimeoutMs);
    while (*got < count) {
        const ssize_t n = ::read(session->fd, bytes + *got, count - *got);
        if (n > 0) {
            *got += static_cast<uint32_t>(n);
        } else if (n == 0) {
            return FT_IO_ERROR;  // hung up
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const int ready = WaitFor(session->fd, POLLIN, deadline);
            if (ready == 0) break;  // time-out: what came so far is the answer
            if (ready < 0) return FT_IO_ERROR;
        } else if (errno != EINTR) {
            return FT_IO_ERROR;
        }
    }
    return FT_OK;
}

FT_STATUS SerialBackend::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *written = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const std::optional<Clock::time_point> deadline = DeadlineAfter(session->writeTimeoutMs);
    while (*written < count) {
        const ssize_t n = ::write(session->fd, bytes + *written, count - *written);
        if (n > 0) {
            *written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FT_IO_ERROR;
        // No room: wait for some.
        const int ready = WaitFor(session->fd, POLLOUT, deadline);
        if (ready == 0) break;  // time-out: the count written so far is the answer
        if (ready < 0) return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS SerialBackend::Purge(FT_HANDLE handle, uint32_t mask) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if ((mask & FT_PURGE_RX) != 0 && tcflush(session->fd, TCIFLUSH) != 0) return FT_IO_ERROR;
    if ((mask & FT_PURGE_TX) != 0 && tcflush(session->fd, TCOFLUSH) != 0) return FT_IO_ERROR;
    return FT_OK;
}
