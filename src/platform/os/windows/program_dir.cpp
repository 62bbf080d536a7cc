// The directory of the running program, from the module Windows loaded it from.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/engine/engine.h"

int GetProjectDir(char directory[MAX_PATHNAME_LEN]) {
    char exe[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    // n == size: the name was cut, and a cut name is no directory.
    if (n == 0 || n >= sizeof exe) return -1;
    std::string dir(exe, n);
    const auto separator = dir.find_last_of("\\/");
    if (separator == std::string::npos) return -1;
    // "C:\zal-flash.exe" lives in "C:\", not in the drive-relative "C:".
    dir.resize(separator == 2 && dir[1] == ':' ? separator + 1 : separator);
    if (dir.size() >= MAX_PATHNAME_LEN) return -1;
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}
