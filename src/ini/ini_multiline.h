// Joining multi-line values: a value too long for one line is written as items "NAME Line1",
// "NAME Line2", ... in a row, and becomes the single item "NAME" holding their values joined.
#pragma once

#include "ini/ini_file.h"

// Replaces each run of parts in section, in file order, by one joined item. A run starts at a part
// numbered 1 and takes the directly following parts numbered otherwise; it ends at an item that is
// not a part or at the next part numbered 1. May throw std::bad_alloc (section then unchanged).
void IniJoinMultiLineValues(IniSection& section);
