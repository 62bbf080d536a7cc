// The directory of the running program, as the kernel resolved it (links followed).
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
