// The INI reader: reads an INI file of the system's dialect into memory and looks values up.
//
// Calling order: Ini_New, then Ini_ReadFromFile, then any number of Ini_GetStringIntoBuffer, then
// Ini_Dispose. The reader only reads; nothing is ever written back. No call throws.
//
// The dialect in short: "[name]" starts a section, "tag = value" adds an item to the current
// section, a line starting with ";" is a comment. Lines end at LF, CR or NUL (CR LF and LF CR count
// as one end) and keep at most 255 bytes. A value in double quotes keeps its inner text exactly.
// Items "X Line1", "X Line2", ... that follow each other are joined into one item "X". Names are
// matched without regard to ASCII letter case and surrounding whitespace. Escapes (\n \r \t \xHH
// \<char>) are interpreted when a value is looked up. Text is UTF-8: no cut splits a character.
#pragma once

#include <cstddef>

struct IniFile;
using IniHandle = IniFile*;

// Results of the reader's operations besides 0 and 1.
constexpr int kIniCouldNotOpenFile = -5001;  // "Could Not Open File For Reading"
constexpr int kIniErrorReadingFile = -5002;  // "Error Reading From File"
constexpr int kIniOutOfMemory = -12;
constexpr int kIniNullHandle = -65;

// The longest line kept, in bytes; the rest of a longer line is dropped.
constexpr std::size_t kIniMaxLineLength = 255;

// The largest file read. Settings, language, message and scenario files are a few KiB; a file
// beyond this (an endless one included) is refused like a missing one, never read to the end.
constexpr std::size_t kIniMaxFileSize = 4 * 1024 * 1024;

// A new, empty object. With automaticSorting non-zero, sections and items are sorted by name after
// each read and looked up by bisection; otherwise they stay in file order and the first match wins.
// nullptr when memory is exhausted.
IniHandle Ini_New(int automaticSorting);

// Reads the file at path and adds its sections to the handle. 0 on success;
// kIniCouldNotOpenFile (nothing added), kIniErrorReadingFile (the sections read up to the error are
// kept), kIniOutOfMemory (nothing added) or kIniNullHandle. Only a regular file of at most
// kIniMaxFileSize bytes is read: a FIFO, a device, a directory or a larger file cannot be opened,
// and is never waited on.
int Ini_ReadFromFile(IniHandle handle, const char* path);

// Why the last Ini_ReadFromFile on this thread could not open its file, in a few words
// ("No such file or directory", "not a regular file (a FIFO)", "larger than 4 MiB, ..."); empty
// when it could.
const char* Ini_LastOpenFailure();

// Called, on the reading thread, each time a file that is there cannot be opened or is refused
// (not a regular file, too large, not readable), so a front end can say why its settings or
// messages were not read. A missing file is not reported: every file the programs read is
// optional. nullptr: no report (the default).
using IniOpenFailureReport = void (*)(const char* path, const char* reason);
void Ini_SetOpenFailureReport(IniOpenFailureReport report);

// Copies the value of tag in section, escapes interpreted, into buffer as a NUL-terminated string of
// at most bufferSize - 1 bytes, cut so that it ends on a whole UTF-8 character. 1 when the item
// exists, 0 when the section or the tag does not exist (buffer holds ""), kIniOutOfMemory or
// kIniNullHandle (buffer holds ""). A null buffer or a bufferSize of 0 receives nothing; the result
// is the same. A null section or tag is never found.
int Ini_GetStringIntoBuffer(IniHandle handle, const char* section, const char* tag, char* buffer,
                            std::size_t bufferSize);

// Releases the handle and everything it holds. nullptr is accepted and ignored.
void Ini_Dispose(IniHandle handle);
