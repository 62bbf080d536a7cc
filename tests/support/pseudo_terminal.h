// Pseudo-terminals, for the tests of the POSIX serial backend.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <string>

// Opens a pseudo-terminal: the master side's descriptor (-1 on failure), the slave's path in *slave.
inline int OpenPseudoTerminal(std::string* slave) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    *slave = ptsname(master);
    return master;
}
