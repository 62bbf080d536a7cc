// Opening a file for the reader: only a regular file of at most kIniMaxFileSize bytes is read.
// Anything else (a FIFO, a device, a directory, a file larger than that) is refused the way a
// missing file is, and is never waited on: opening does not block and nothing is read from it.
#pragma once

#include <cstddef>

// Opens path for reading. The descriptor (close-on-exec), or -1 with the reason kept for
// Ini_LastOpenFailure and, unless the file is simply missing, passed to the open-failure report.
int IniOpenRegularFile(const char* path);

// Records that the file at path, opened by IniOpenRegularFile, turned out larger than
// kIniMaxFileSize while it was read (it grew).
void IniRefuseOversizedFile(const char* path);
