#include "platform/os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void CloseFd(intptr_t& fd) {
    if (fd >= 0) close(static_cast<int>(fd));
    fd = -1;
}

// Reads what is there without blocking; false once the stream ended and is closed.
bool ReadAvailable(intptr_t& fd, std::string* out) {
    if (fd < 0) return false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(static_cast<int>(fd), buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        CloseFd(fd);  // end of the stream, or an error that will not go away
        return false;
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (Running()) {
        Kill();
        Wait(-1);
    }
    CloseFd(output_);
    CloseFd(errors_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool captureErrors, std::string* error) {
    if (argv.empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (captureErrors && pipe2(err, O_CLOEXEC) != 0)) {
        if (error) *error = std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    // Everything the child needs is made before fork: between fork and exec only async-signal-safe
    // calls, since the parent may have threads.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    // An exec that fails is told to the parent through a pipe closed by exec itself.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
#ifdef __linux__
        // A parent killed outright (SIGKILL, a crash) leaves no child upgrading on its own, holding
        // the converter the parent's next start needs: the child is asked to end as by SIGTERM.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
#else
        (void)parent;
#endif
        const int none = open("/dev/null", O_RDONLY);
        if (none >= 0) dup2(none, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        if (captureErrors) dup2(err[1], STDERR_FILENO);
        // The parent's handling of signals is not the child's: it starts with the defaults.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(s, &defaults, nullptr);
        sigset_t none_blocked;
        sigemptyset(&none_blocked);
        sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
        execv(args[0], args.data());
        const int code = errno;
        (void)!write(report[1], &code, sizeof code);
        _exit(127);
    }
    close(out[1]);
    if (captureErrors) close(err[1]);
    close(report[1]);
    if (pid < 0) {
        if (error) *error = std::strerror(errno);
        close(out[0]);
        if (captureErrors) close(err[0]);
        close(report[0]);
        return false;
    }
    int code = 0;
    ssize_t n;
    while ((n = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    pid_ = pid;
    waited_ = false;
    exitCode_ = -1;
    signal_ = 0;
    output_ = out[0];
    errors_ = captureErrors ? err[0] : -1;
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    if (captureErrors) fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    if (n == static_cast<ssize_t>(sizeof code)) {
        Wait(-1);
        CloseFd(output_);
        CloseFd(errors_);
        if (error) *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(code);
        return false;
    }
    return true;
}

bool ChildProcess::Running() const { return pid_ > 0 && !waited_; }

bool ChildProcess::ReadOutput(std::string* out) { return ReadAvailable(output_, out); }
bool ChildProcess::ReadErrors(std::string* out) { return ReadAvailable(errors_, out); }
bool ChildProcess::OutputOpen() const { return output_ >= 0; }
bool ChildProcess::ErrorsOpen() const { return errors_ >= 0; }

void ChildProcess::AskToStop(int signalNumber) {
    if (Running()) kill(static_cast<pid_t>(pid_), signalNumber > 0 ? signalNumber : SIGTERM);
}

void ChildProcess::Kill() {
    if (Running()) kill(static_cast<pid_t>(pid_), SIGKILL);
}

bool ChildProcess::Ended() {
    if (pid_ <= 0) return true;
    if (waited_) return true;
    int raw = 0;
    pid_t got;
    while ((got = waitpid(static_cast<pid_t>(pid_), &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return false;
    waited_ = true;
    if (got < 0) return true;  // not our child any more: nothing to learn
    if (WIFEXITED(raw))
        exitCode_ = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        signal_ = WTERMSIG(raw);
    return true;
}

bool ChildProcess::Wait(int timeoutMs) {
    if (timeoutMs < 0) {
        while (!waited_ && pid_ > 0) {
            int raw = 0;
            const pid_t got = waitpid(static_cast<pid_t>(pid_), &raw, 0);
            if (got < 0 && errno == EINTR) continue;
            waited_ = true;
            if (got > 0 && WIFEXITED(raw))
                exitCode_ = WEXITSTATUS(raw);
            else if (got > 0 && WIFSIGNALED(raw))
                signal_ = WTERMSIG(raw);
        }
        return true;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (Ended()) return true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs) return false;
        usleep(10000);
    }
}

void WaitForChildren(const std::vector<ChildProcess*>& children, int timeoutMs) {
    std::vector<pollfd> watched;
    for (ChildProcess* c : children) {
        if (!c) continue;
        if (c->output_ >= 0) watched.push_back({static_cast<int>(c->output_), POLLIN, 0});
        if (c->errors_ >= 0) watched.push_back({static_cast<int>(c->errors_), POLLIN, 0});
        // A child whose streams are closed is ready once it has ended; until then it is looked at
        // again after a short while.
        if (c->output_ < 0 && c->errors_ < 0 && c->Running()) {
            if (c->Ended()) return;
            if (timeoutMs < 0 || timeoutMs > 20) timeoutMs = 20;
        }
    }
    if (watched.empty()) {
        if (timeoutMs > 0) usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
    }
    // Interrupted by a signal the program notes: the caller looks at its requests and comes back.
    poll(watched.data(), watched.size(), timeoutMs);
}
