// What one IniHandle holds. Internal to the reader.
#pragma once

#include <string>
#include <vector>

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
