// The INI reader's inside: the file as it is held in memory, and the pieces that build it from the
// file's bytes (lines, what each line is, multi-line values) and look names and values up in it.
// Only the reader and its tests include this; everyone else goes through ini_reader.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What one IniHandle holds. Internal to the reader.
struct IniItem {
    std::string tag;    // trimmed
    std::string value;  // trimmed and unquoted; escapes are still as written
};

struct IniSection {
    std::string name;  // trimmed
    std::vector<IniItem> items;
};

struct IniFile {
    bool automaticSorting = true;
    std::vector<IniSection> sections;
};

// Telling what one line of an INI file is: a comment, a section header, an item, or nothing usable.
enum class IniLineKind {
    Ignored,  // comment, blank line, line without "=", malformed header, empty tag or value
    Header,   // name holds the section name
    Item,     // name holds the tag, value the value with its enclosing double quotes removed
};

struct IniLine {
    IniLineKind kind = IniLineKind::Ignored;
    std::string_view name;
    std::string_view value;
};

// Whitespace: space, tab, line feed, vertical tab, form feed and carriage return.
bool IniIsSpace(char c);
std::string_view IniTrim(std::string_view text);

// The views in the result point into line.
IniLine IniClassifyLine(std::string_view line);

// Splitting raw file bytes into lines. The bytes arrive in chunks of any size; a line may span
// chunks. No newline translation: a line ends at LF, CR or NUL; CR LF and LF CR count as one end,
// while LF LF or CR CR end one line each (the second one ends an empty line). NUL pairs with
// nothing: NUL LF is two line ends. The last line needs no terminator. A line keeps at most
// kIniMaxLineLength bytes, fewer when the cut would split a UTF-8 character; the rest of the line
// up to its terminator is dropped.
struct IniLineSplitter {
    std::string line;          // bytes of the current line kept so far
    bool lineStarted = false;  // a byte other than a terminator has arrived since the last line end
    char pairableEnd = 0;      // CR or LF that ended the last line and may pair with the other one
};

// Appends every line completed by data to lines. May throw std::bad_alloc.
void IniLines_Feed(IniLineSplitter& splitter, const char* data, std::size_t size, std::vector<std::string>& lines);

// Appends the last line if it has no terminator. May throw std::bad_alloc.
void IniLines_Finish(IniLineSplitter& splitter, std::vector<std::string>& lines);

// Joining multi-line values: a value too long for one line is written as items "NAME Line1",
// "NAME Line2", ... in a row, and becomes the single item "NAME" holding their values joined.
// Replaces each run of parts in section, in file order, by one joined item. A run starts at a part
// numbered 1 and takes the directly following parts numbered otherwise; it ends at an item that is
// not a part or at the next part numbered 1. May throw std::bad_alloc (section then unchanged).
void IniJoinMultiLineValues(IniSection& section);

// Matching and ordering section names and tags: ASCII letters compare without regard to case,
// whitespace around a name is ignored, whitespace inside must match. Bytes of multi-byte UTF-8
// characters compare as they are.
// <0, 0 or >0 as a sorts before, equal to or after b.
int IniCompareNames(std::string_view a, std::string_view b);

// Sorts the sections by name and the items of each by tag. Stable: equal names keep file order.
void IniSortByName(IniFile& file);

// By bisection when the file is sorted, else the first match in file order. nullptr when none.
const IniSection* IniFindSection(const IniFile& file, std::string_view name);
const IniItem* IniFindItem(const IniFile& file, const IniSection& section, std::string_view tag);

// Escape sequences in values, interpreted when a value is looked up:
//   \n \r \t   line feed, carriage return, tab
//   \xHH       the byte with the hexadecimal value HH (two digits, either case)
//   \c         c itself for any other character c: \\ gives \, \" gives "
//   \ at the very end of the value is dropped.
// A \x that is not followed by two hexadecimal digits is an "other character" escape: the
// backslash goes and the x and whatever follows it stay as written (\xZ1 gives xZ1, \x4 gives x4).
// That keeps the rule for unknown escapes uniform and never reads past the value.
// May throw std::bad_alloc.
std::string IniInterpretEscapes(std::string_view value);
