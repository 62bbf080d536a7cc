/*
 * Answers from the process environment and two system calls, keeping no state. A variable that is
 * unset, empty or too long for the buffer comes back as "".
 */
#include "platform/os/user_environment.h"

#include <windows.h>

#include <cstdlib>

namespace {

// The value of a variable as UTF-8 (the history and its paths are kept in UTF-8).
std::string EnvironmentUtf8(const wchar_t* name) {
    wchar_t value[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 4);
    // When the value does not fit, n is the size needed, not a length written, so the buffer must
    // not be read.
    if (n == 0 || n >= MAX_PATH * 4) return "";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
    return text;
}

}  // namespace

std::string UserDataDirectory() { return EnvironmentUtf8(L"LOCALAPPDATA"); }

std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : EnvironmentUtf8(L"COMPUTERNAME");
}

std::string RunningUserName() { return EnvironmentUtf8(L"USERNAME"); }

// Microsoft's gmtime_s takes the result first and returns 0 on success; it fills the caller's own
// tm.
bool UtcCalendarTime(std::time_t when, std::tm* utc) { return gmtime_s(utc, &when) == 0; }
