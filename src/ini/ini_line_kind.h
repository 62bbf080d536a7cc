// Telling what one line of an INI file is: a comment, a section header, an item, or nothing usable.
#pragma once

#include <string_view>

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
