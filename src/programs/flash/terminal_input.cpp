/*
 * Gathers a line of standard input byte by byte from ReadInputByte and judges a yes/no answer by
 * its first character alone.
 */
#include "programs/flash/terminal_input.h"

#include <cstdio>

std::optional<std::string> ReadInputLine() {
    std::string line;
    for (;;) {
        char c;
        const int got = ReadInputByte(&c);
        if (got < 0) return std::nullopt;
        // "yes" without a line end before end of input still counts as a line.
        if (got == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool AskYesNo(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    const std::optional<std::string> answer = ReadInputLine();
    return answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y');
}
