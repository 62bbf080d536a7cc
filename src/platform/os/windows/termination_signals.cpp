// The console's control events in place of signals: Ctrl-C, Ctrl-Break, the console window being
// closed, a logoff and a shutdown all note a request and leave the program to end its upgrade the
// way Abort does. Ctrl-C and Ctrl-Break let the program go on; for the others Windows ends the
// process as soon as the handler returns (and in any case a few seconds after the event), so the
// handler holds on until the program has cleaned up and exits by itself. A parent's stop event
// (ZAL_STOP_EVENT, see platform/os/child_process.h) is noted as SIGTERM.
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

// A parent that runs this program as its child (a station, zal-flash's several devices) asks it to
// end through a named event, as SIGTERM does on Linux: the program ends its upgrade the way Abort
// does and exits with 143.
DWORD WINAPI WatchStopEvent(LPVOID event) {
    if (WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0) Note(SIGTERM);
    return 0;
}

void WatchParentsStopEvent() {
    wchar_t name[256];
    const DWORD n = GetEnvironmentVariableW(L"ZAL_STOP_EVENT", name, 256);
    if (n == 0 || n >= 256) return;
    // Not passed on to this program's own children: each has an event of its own.
    SetEnvironmentVariableW(L"ZAL_STOP_EVENT", nullptr);
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (!event) return;
    HANDLE thread = CreateThread(nullptr, 0, WatchStopEvent, event, 0, nullptr);
    if (thread) CloseHandle(thread);
}

}  // namespace

void CatchTerminationSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    static bool watching = false;
    if (!watching) WatchParentsStopEvent();
    watching = true;
}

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
