#include "programs/flash/standard_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/os/termination_signals.h"

void WriteStandardOutput(const std::string& text) {
    static bool readerGone = false;
    if (readerGone || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        if (errno == EPIPE) {
            readerGone = true;
            NoteReaderGone();
        }
        clearerr(stdout);
    }
}
