// Matching and ordering section names and tags: ASCII letters compare without regard to case,
// whitespace around a name is ignored, whitespace inside must match. Bytes of multi-byte UTF-8
// characters compare as they are.
#pragma once

#include <string_view>

#include "ini/ini_file.h"

// <0, 0 or >0 as a sorts before, equal to or after b.
int IniCompareNames(std::string_view a, std::string_view b);

// Sorts the sections by name and the items of each by tag. Stable: equal names keep file order.
void IniSortByName(IniFile& file);

// By bisection when the file is sorted, else the first match in file order. nullptr when none.
const IniSection* IniFindSection(const IniFile& file, std::string_view name);
const IniItem* IniFindItem(const IniFile& file, const IniSection& section, std::string_view tag);
