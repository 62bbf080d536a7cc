// The engine's path operations, the same whichever engine is installed. The program's own
// directory is the operating system's to tell (platform/os).
#include <cstring>
#include <string>

#include "platform/engine/engine.h"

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
