#include "programs/flash/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/termination_signals.h"

// Waits in short slices, so that a request to end the program ends the wait too.
int ReadInputByte(char* byte) {
    for (;;) {
        if (TerminationRequest() != 0) return -1;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t n = read(STDIN_FILENO, byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n > 0 ? 1 : 0;  // an error ends the input as its end does
    }
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::string> ReadSecretLine(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // With the echo off, a request to end the program must come back here to turn it on again.
    const bool endedAtOnce = EndsAtOnceOnTermination();
    EndAtOnceOnTermination(false);
    termios saved{};
    const bool terminal = StdinIsTerminal() && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::optional<std::string> line = ReadInputLine();
    // The echo comes back whatever ended the wait, a request to end the program included.
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!terminal || !line) std::fputc('\n', stderr);
    EndAtOnceOnTermination(endedAtOnce);
    return line;
}
