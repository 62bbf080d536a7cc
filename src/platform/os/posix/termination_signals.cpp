#include "platform/os/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> requested{0};
std::atomic<bool> endAtOnce{false};

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnTerminationSignal(int signalNumber) {
    int none = 0;
    requested.compare_exchange_strong(none, signalNumber);
    if (signalNumber != SIGPIPE && endAtOnce.load()) {
        // Only async-signal-safe calls: the default action comes back, and the signal, raised again,
        // is delivered as soon as this handler returns.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(signalNumber, &standard, nullptr);
        raise(signalNumber);
    }
}

}  // namespace

void CatchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: the threads of an upgrade never see EINTR because of a request;
    // waits that must end on one (a prompt) poll TerminationRequest instead.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kCaught) sigaction(signalNumber, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int TerminationRequest() { return requested.load(); }

void EndAtOnceOnTermination(bool on) { endAtOnce.store(on); }

bool EndsAtOnceOnTermination() { return endAtOnce.load(); }

void NoteTerminationRequest(int signalNumber) { OnTerminationSignal(signalNumber); }

void NoteReaderGone() { OnTerminationSignal(SIGPIPE); }

void EndBySignal(int signalNumber) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signalNumber, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    // A signal whose default action is not to end the process (none of ours) falls through here.
    _exit(128 + signalNumber);
}
