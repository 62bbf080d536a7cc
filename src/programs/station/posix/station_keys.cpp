/*
 * Reads single key presses from a terminal on standard input. StartKeys saves the terminal's
 * settings and changes them, ReadKey then polls for one byte, and EndKeys or a normal exit puts
 * the settings back.
 */
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "programs/station/station_terminal.h"

namespace {

termios saved{};
bool raw = false;

void Restore() {
    // The flag makes a second call harmless: after EndKeys, the run at exit changes nothing.
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raw = false;
}

}  // namespace

bool StartKeys() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios t = saved;
    // Keys without Enter and without echo; Ctrl-C still raises SIGINT, which ends the station cleanly.
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0 a read returns at once even without input; the waiting is done by poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
    raw = true;
    static bool registered = false;
    if (!registered) std::atexit(Restore);
    registered = true;
    return true;
}

int ReadKey(int timeoutMs) {
    if (!raw) return -1;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

void EndKeys() { Restore(); }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO); }

int TerminalWidth() {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    return 100;
}
