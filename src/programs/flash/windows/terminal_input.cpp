#include "programs/flash/terminal_input.h"

#include <windows.h>
#include <io.h>

#include <cstdio>

#include "platform/os/termination_signals.h"

// A console read returns at once when Ctrl-C is pressed (the handler notes the request).
int ReadInputByte(char* byte) {
    if (TerminationRequest() != 0) return -1;
    const int n = _read(_fileno(stdin), byte, 1);
    if (TerminationRequest() != 0) return -1;
    return n > 0 ? 1 : 0;  // an error ends the input as its end does
}

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<std::string> ReadSecretLine(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // With the echo off, a request to end the program must come back here to turn it on again.
    const bool endedAtOnce = EndsAtOnceOnTermination();
    EndAtOnceOnTermination(false);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = StdinIsTerminal() && GetConsoleMode(input, &saved);
    if (console) SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::optional<std::string> line = ReadInputLine();
    // The echo comes back whatever ended the wait, a request to end the program included.
    if (console) SetConsoleMode(input, saved);
    // Without echo the console does not show the Enter either.
    std::fputc('\n', stderr);
    EndAtOnceOnTermination(endedAtOnce);
    return line;
}
