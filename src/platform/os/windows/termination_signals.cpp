// The console's control events in place of signals: Ctrl-C, Ctrl-Break, the console window being
// closed, a logoff and a shutdown all note a request and leave the program to end its upgrade the
// way Abort does. Ctrl-C and Ctrl-Break let the program go on; for the others Windows ends the
// process as soon as the handler returns (and in any case a few seconds after the event), so the
// handler holds on until the program has cleaned up and exits by itself.
#include "platform/os/termination_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

std::atomic<int> requested{0};
std::atomic<bool> endAtOnce{false};

// What a Linux shell sees when a program ends by SIGPIPE: the same figure for a reader gone.
constexpr int kReaderGone = 13;

void Note(int code) {
    int none = 0;
    requested.compare_exchange_strong(none, code);
    if (code != kReaderGone && endAtOnce.load()) ExitProcess(static_cast<UINT>(128 + code));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: Note(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: Note(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Note(SIGTERM);
        // The program exits from its own thread when its cleanup is done (EndBySignal).
        Sleep(INFINITE);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void CatchTerminationSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int TerminationRequest() { return requested.load(); }

void EndAtOnceOnTermination(bool on) { endAtOnce.store(on); }

bool EndsAtOnceOnTermination() { return endAtOnce.load(); }

void NoteTerminationRequest(int signalNumber) { Note(signalNumber); }

void NoteReaderGone() { Note(kReaderGone); }

void EndBySignal(int signalNumber) {
    std::fflush(nullptr);
    // ExitProcess also ends a handler thread still holding the console's close event.
    ExitProcess(static_cast<UINT>(128 + signalNumber));
}
