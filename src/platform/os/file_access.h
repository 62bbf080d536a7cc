// Opening the files the programs read, load, write and lock, the way each system allows: never
// waiting on a FIFO or a device, never handing a descriptor on to a child process, and in binary
// mode (Windows would otherwise turn CR LF into LF and stop reading at a 0x1A byte). The results
// are C runtime descriptors, read and written with read(), write() and close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileAccess { Read, ReadWrite };

// The descriptor, or -1 with errno set. Opening does not block: a FIFO without a writer or a
// device that waits for carrier does not hold it up (see ReadsMayWait).
int OpenWithoutWaiting(const char* path, FileAccess access);
// Lets reads from fd, opened by OpenWithoutWaiting, wait for their bytes again, as they do for a
// regular file. false with errno set.
bool ReadsMayWait(int fd);
// Creates path or empties it, for writing; the descriptor, or -1 with errno set. Never waits: a
// FIFO without a reader fails at once. Which paths a program may write to at all (regular files,
// never the firmware) is the caller's check (app/output_files.h).
int CreateForWriting(const char* path);
// Standard input, output and error that were closed are opened on the null device, so that no file
// the program opens later takes one of their numbers (and receives what was meant for a stream).
// Called first thing in main.
void KeepStandardDescriptorsOpen();
// Opens path for reading and locks it for this program alone; the lock lasts until the descriptor
// is closed. -1 with errno set; *inUse tells that another program holds the lock.
int OpenLockedForThisProgram(const char* path, bool* inUse);
// A count that successive programs share in a small file (its decimal text): reads the number
// (0 when the file is missing or empty, and then made) and, when `atLeast` is above it, writes
// atLeast in its place, all under an exclusive lock of the file that another program waits for,
// so two of them never both take the same number. *value: the number the file holds afterwards.
// false with errno set; a file that is not a regular file or holds no number is EINVAL.
bool RaiseCountInFile(const char* path, uint64_t atLeast, uint64_t* value);
// True when something is at path, also a link to nothing, or when the system cannot tell (a
// folder in the way that may not be searched): only a plain "no such file" is false.
bool SomethingIsAt(const char* path);
// Whether two paths name one file that exists (also through a link, or two names of one file).
bool SameExistingFile(const char* a, const char* b);
// The system's text for an errno value, safe from any thread.
std::string ErrorText(int error);
// Standard input, output and error pass bytes as they are (Windows would turn LF into CR LF).
void KeepStandardStreamsBinary();
// The program's own name, for messages on standard error.
const char* ProgramShortName();
