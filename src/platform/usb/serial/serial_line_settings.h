// Line settings of a tty through the kernel's termios2 interface, which takes any baud rate
// (60000, 250000) where the POSIX one knows only its Bnnn constants. <asm/termbits.h> clashes
// with <termios.h>, so one source file alone includes it and nothing here names its types.
// Each call returns 0, or -1 with errno set.
#pragma once

#include <cstdint>

// Raw mode: no echo, signals or translation, 8 data bits, one stop bit, no parity, no flow
// control, receiver on, modem lines ignored. A read returns what is there, at least one byte
// (or EAGAIN on a non-blocking descriptor, or 0 after a hang-up).
int SerialMakeRaw(int fd);
int SerialSetLineRate(int fd, uint32_t baud);
int SerialGetLineRate(int fd, uint32_t* baud);  // the output rate
// bits 5 to 8; stopBits 1 or 2; parity 0 none, 1 odd, 2 even, 3 mark, 4 space (the caller has
// checked them).
int SerialSetFrame(int fd, uint8_t bits, uint8_t stopBits, uint8_t parity);
enum class SerialFlow { kNone, kRtsCts, kXonXoff };
int SerialSetFlow(int fd, SerialFlow flow, uint8_t xon, uint8_t xoff);
