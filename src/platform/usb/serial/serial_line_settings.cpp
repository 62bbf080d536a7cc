/*
 * Each setter reads the port's current termios2, changes the bits it is concerned with and writes
 * the whole structure back, so what an earlier call set outside those bits stays. The settings
 * live in the kernel, not here. Two threads changing the same port at once could therefore undo
 * each other's change.
 */
#include "platform/usb/serial/serial_line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

int GetTermios(int fd, termios2* t) { return ioctl(fd, TCGETS2, t); }
// TCSETS2 applies at once, without waiting for queued output, hence the drain in SetBaudRate
// before a rate change.
int SetTermios(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t); }

}  // namespace

int SerialMakeRaw(int fd) {
    termios2 t{};
    if (GetTermios(fd, &t) != 0) return -1;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return SetTermios(fd, t);
}

int SerialSetLineRate(int fd, uint32_t baud) {
    termios2 t{};
    if (GetTermios(fd, &t) != 0) return -1;
    // Input speed has its own field, CBAUD shifted by IBSHIFT. BOTHER in both fields makes the
    // kernel use the plain numbers in c_ospeed and c_ispeed.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = baud;
    t.c_ispeed = baud;
    return SetTermios(fd, t);
}

int SerialGetLineRate(int fd, uint32_t* baud) {
    termios2 t{};
    if (GetTermios(fd, &t) != 0) return -1;
    *baud = t.c_ospeed;
    return 0;
}

int SerialSetFrame(int fd, uint8_t bits, uint8_t stopBits, uint8_t parity) {
    termios2 t{};
    if (GetTermios(fd, &t) != 0) return -1;
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    // 7 bits picks kSizes[2], CS7. Values outside 5 to 8 would index past the table.
    t.c_cflag |= kSizes[bits - 5];
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    switch (parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    // CMSPAR holds the parity bit constant: 1 with PARODD, 0 without.
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    return SetTermios(fd, t);
}

int SerialSetFlow(int fd, SerialFlow flow, uint8_t xon, uint8_t xoff) {
    termios2 t{};
    if (GetTermios(fd, &t) != 0) return -1;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow == SerialFlow::kRtsCts) t.c_cflag |= CRTSCTS;
    if (flow == SerialFlow::kXonXoff) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = xon;
        t.c_cc[VSTOP] = xoff;
    }
    return SetTermios(fd, t);
}
