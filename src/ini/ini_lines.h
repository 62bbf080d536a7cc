// Splitting raw file bytes into lines. The bytes arrive in chunks of any size; a line may span
// chunks. No newline translation: a line ends at LF, CR or NUL; CR LF and LF CR count as one end,
// while LF LF or CR CR end one line each (the second one ends an empty line). NUL pairs with
// nothing: NUL LF is two line ends. The last line needs no terminator. A line keeps at most
// kIniMaxLineLength bytes, fewer when the cut would split a UTF-8 character; the rest of the line
// up to its terminator is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct IniLineSplitter {
    std::string line;          // bytes of the current line kept so far
    bool lineStarted = false;  // a byte other than a terminator has arrived since the last line end
    char pairableEnd = 0;      // CR or LF that ended the last line and may pair with the other one
};

// Appends every line completed by data to lines. May throw std::bad_alloc.
void IniLines_Feed(IniLineSplitter& splitter, const char* data, std::size_t size,
                   std::vector<std::string>& lines);

// Appends the last line if it has no terminator. May throw std::bad_alloc.
void IniLines_Finish(IniLineSplitter& splitter, std::vector<std::string>& lines);
