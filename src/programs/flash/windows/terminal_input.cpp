#include "programs/flash/terminal_input.h"

#include <windows.h>
#include <io.h>

#include <cstdio>

#include "platform/os/termination_signals.h"

namespace {

// One line from standard input, without its line end; nothing at end of input. A console read
// returns at once when Ctrl-C is pressed (the handler notes the request): nothing then either.
std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
        if (TerminationRequest() != 0) return std::nullopt;
        char c;
        const int n = _read(_fileno(stdin), &c, 1);
        if (TerminationRequest() != 0) return std::nullopt;
        if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<std::string> ReadSecretLine(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = StdinIsTerminal() && GetConsoleMode(input, &saved);
    if (console) SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::optional<std::string> line = ReadLine();
    // The echo comes back whatever ended the wait, a request to end the program included.
    if (console) SetConsoleMode(input, saved);
    // Without echo the console does not show the Enter either.
    std::fputc('\n', stderr);
    return line;
}

bool AskYesNo(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    const std::optional<std::string> answer = ReadLine();
    return answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y');
}
