// Child processes whose standard output (and, when asked, standard error) the parent reads through
// pipes: the several devices of one zal-flash run, the fixtures of a station. One interface, one
// file per system: fork/exec, pipes and signals on POSIX; CreateProcess, anonymous pipes and a
// named stop event on Windows.
//
// A child is asked to end the way a service manager asks a program (SIGTERM on POSIX; on Windows
// the event named in ZAL_STOP_EVENT, which the child's CatchTerminationSignals watches and notes
// as SIGTERM), so it ends its upgrade the way Abort does before it exits. A parent that dies
// without asking (killed, crashed) asks the same of its children: on Linux by the parent-death
// signal, on Windows by a job object that ends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChildProcess;
void WaitForChildren(const std::vector<ChildProcess*>& children, int timeoutMs);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // a child still running is killed and waited for: no zombie, no orphan
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path) with argv. Standard input reads nothing (the children never prompt);
    // standard output goes to a pipe; standard error too when captureErrors, else to the parent's.
    // false with *error when it cannot be started.
    bool Start(const std::vector<std::string>& argv, bool captureErrors, std::string* error);
    bool Running() const;  // started and not yet waited for

    // Appends what the child wrote and the parent did not read yet, without blocking. Each returns
    // false once that stream has ended (closed by the child) and nothing is left to read.
    bool ReadOutput(std::string* out);
    bool ReadErrors(std::string* out);
    bool OutputOpen() const;
    bool ErrorsOpen() const;

    // Asks the child to end cleanly (on POSIX by signalNumber, SIGTERM unless told; on Windows by
    // its stop event); Kill ends it at once.
    void AskToStop(int signalNumber = 0);
    void Kill();

    // Whether the child has ended (without blocking), or waits for it up to timeoutMs (-1: no
    // limit). Once ended: exitCode() is its exit status, or -1 when a signal ended it (signal()).
    bool Ended();
    bool Wait(int timeoutMs);
    int exitCode() const { return exitCode_; }
    int signal() const { return signal_; }
    long pid() const { return pid_; }

private:
    friend void WaitForChildren(const std::vector<ChildProcess*>& children, int timeoutMs);
    long pid_ = -1;
    int exitCode_ = -1;
    int signal_ = 0;
    bool waited_ = false;
    // POSIX: file descriptors. Windows: HANDLEs kept as integers (process, output, errors, stop event).
    intptr_t process_ = -1;
    intptr_t output_ = -1;
    intptr_t errors_ = -1;
    intptr_t stopEvent_ = -1;
};

// Waits until one of the children has something to read, a stream of one ended, or timeoutMs
// passed. Children already ended and read to the end count as ready.
void WaitForChildren(const std::vector<ChildProcess*>& children, int timeoutMs);
