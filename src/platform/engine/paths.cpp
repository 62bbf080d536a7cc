// The engine's path operations, the same whichever engine is installed.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/engine/engine.h"

int GetProjectDir(char directory[MAX_PATHNAME_LEN]) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);  // links resolved by the kernel
    if (n <= 0) return -1;
    exe[n] = 0;
    std::string dir(exe);
    auto slash = dir.rfind('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
    if (dir.size() >= MAX_PATHNAME_LEN) return -1;
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}

int MakePathname(const char* directory, const char* fileName, char path[MAX_PATHNAME_LEN]) {
    std::string joined(directory ? directory : "");
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += fileName ? fileName : "";
    if (joined.size() >= MAX_PATHNAME_LEN) {
        path[0] = 0;
        return -1;
    }
    std::memcpy(path, joined.c_str(), joined.size() + 1);
    return 0;
}
