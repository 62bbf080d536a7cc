// Helpers for the INI reader tests: fixture files written at test time, a handle that disposes
// itself, and a lookup that returns the result code together with the buffer's text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ini/ini_reader.h"

struct IniDisposer {
    void operator()(IniFile* handle) const { Ini_Dispose(handle); }
};
using IniPtr = std::unique_ptr<IniFile, IniDisposer>;

// Writes bytes exactly as given to a file in the test's temporary directory; returns its path.
// The name is made unique per test and process, so tests may run in parallel.
std::string WriteIniFixture(std::string_view name, std::string_view bytes);

// A new sorted (or unsorted) handle with bytes read into it; the read must succeed.
IniPtr ReadIniBytes(std::string_view bytes, int automaticSorting = 1);

struct IniLookup {
    int result;
    std::string value;
};

// Looks up section/tag into a buffer of bufferSize bytes, filled with 0x55 beforehand so that a
// missing terminator shows. The value is the buffer's text up to its NUL.
IniLookup LookUpIni(IniHandle handle, const char* section, const char* tag, std::size_t bufferSize = 1024);
