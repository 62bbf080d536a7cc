// Standard output, which may be a pipe whose reader goes away (`zal-flash ... | head -1`).
#pragma once

#include <string>

// Writes text and flushes it. A reader that went away (EPIPE) asks the program to end, as SIGPIPE
// would have (the upgrade then ends the way Abort ends it); nothing more is written after that.
void WriteStandardOutput(const std::string& text);
