// Children through CreateProcess and anonymous pipes. Windows has no signals: a child is asked to
// end through a named event whose name it finds in ZAL_STOP_EVENT (its CatchTerminationSignals
// watches it and notes SIGTERM), which works the same under Wine and needs no shared console. A
// job object ends the children when the parent dies without asking.
#include "platform/os/child_process.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace {

// Inheritable pipe ends exist only while one child is being created: another thread's child must
// not inherit them (its pipe would then never report its end).
std::mutex creating;
std::atomic<unsigned> stopEvents{0};

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

void CloseH(intptr_t& h) {
    if (h != -1 && h != 0) CloseHandle(AsHandle(h));
    h = -1;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument quoted so that the child's CommandLineToArgvW (and the C runtime) give it back as it is.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += arg[i];
        }
    }
    line += L'"';
}

// The job every child of this process is put in: when the last handle to it closes (the parent
// ended, however), Windows ends the children.
HANDLE ChildrenJob() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

std::string LastErrorText() {
    const DWORD code = GetLastError();
    char buffer[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, sizeof buffer,
                   nullptr);
    std::string text = buffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

// Whether a pipe has bytes, or has ended; false while it is open and empty.
bool PipeReady(intptr_t h) {
    if (h == -1) return false;
    DWORD available = 0;
    if (!PeekNamedPipe(AsHandle(h), nullptr, 0, nullptr, &available, nullptr)) return true;  // ended
    return available > 0;
}

bool ReadAvailable(intptr_t& h, std::string* out) {
    if (h == -1) return false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(AsHandle(h), nullptr, 0, nullptr, &available, nullptr)) {
            CloseH(h);  // the child closed its end (ERROR_BROKEN_PIPE), or the pipe failed for good
            return false;
        }
        if (available == 0) return true;
        char buffer[16384];
        DWORD got = 0;
        const DWORD ask = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        if (!ReadFile(AsHandle(h), buffer, ask, &got, nullptr) || got == 0) {
            CloseH(h);
            return false;
        }
        out->append(buffer, got);
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (Running()) {
        Kill();
        Wait(-1);
    }
    CloseH(output_);
    CloseH(errors_);
    CloseH(process_);
    CloseH(stopEvent_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool captureErrors, std::string* error) {
    if (argv.empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    std::wstring line;
    for (const std::string& a : argv) AppendQuoted(line, Wide(a));
    const std::wstring program = Wide(argv[0]);
    const std::wstring eventName =
        L"Local\\zal-stop-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++stopEvents);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    std::lock_guard<std::mutex> lock(creating);
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        (captureErrors && !CreatePipe(&errRead, &errWrite, &inherit, 0))) {
        if (error) *error = LastErrorText();
        for (HANDLE h : {outRead, outWrite, errRead, errWrite})
            if (h) CloseHandle(h);
        if (stop) CloseHandle(stop);
        return false;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    if (errRead) SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE none =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = none;
    start.hStdOutput = outWrite;
    start.hStdError = captureErrors ? errWrite : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // The child finds its stop event by name in its environment (set for it alone, under the lock).
    SetEnvironmentVariableW(L"ZAL_STOP_EVENT", eventName.c_str());
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, nullptr, nullptr, &start, &info);
    const std::string why = started ? "" : LastErrorText();
    SetEnvironmentVariableW(L"ZAL_STOP_EVENT", nullptr);
    CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
    if (!started) {
        CloseHandle(outRead);
        if (errRead) CloseHandle(errRead);
        if (stop) CloseHandle(stop);
        if (error) *error = "cannot start " + argv[0] + ": " + why;
        return false;
    }
    if (HANDLE job = ChildrenJob()) AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    pid_ = static_cast<long>(info.dwProcessId);
    process_ = FromHandle(info.hProcess);
    output_ = FromHandle(outRead);
    errors_ = errRead ? FromHandle(errRead) : -1;
    stopEvent_ = stop ? FromHandle(stop) : -1;
    waited_ = false;
    exitCode_ = -1;
    signal_ = 0;
    return true;
}

bool ChildProcess::Running() const { return pid_ > 0 && !waited_; }

bool ChildProcess::ReadOutput(std::string* out) { return ReadAvailable(output_, out); }
bool ChildProcess::ReadErrors(std::string* out) { return ReadAvailable(errors_, out); }
bool ChildProcess::OutputOpen() const { return output_ != -1; }
bool ChildProcess::ErrorsOpen() const { return errors_ != -1; }

void ChildProcess::AskToStop(int /*signalNumber*/) {
    if (Running() && stopEvent_ != -1) SetEvent(AsHandle(stopEvent_));
}

void ChildProcess::Kill() {
    if (Running()) TerminateProcess(AsHandle(process_), 1);
}

bool ChildProcess::Ended() { return Wait(0); }

bool ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0 || waited_) return true;
    if (WaitForSingleObject(AsHandle(process_), timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) !=
        WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(AsHandle(process_), &code);
    exitCode_ = static_cast<int>(code);
    waited_ = true;
    return true;
}

void WaitForChildren(const std::vector<ChildProcess*>& children, int timeoutMs) {
    // Anonymous pipes cannot be waited on together with the processes: looked at every 10 ms.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        for (ChildProcess* c : children) {
            if (!c) continue;
            if (PipeReady(c->output_) || PipeReady(c->errors_)) return;
            if (c->output_ == -1 && c->errors_ == -1 && c->Ended()) return;
        }
        if (timeoutMs >= 0 && GetTickCount64() >= until) return;
        Sleep(10);
    }
}
