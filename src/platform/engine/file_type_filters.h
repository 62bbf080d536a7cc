// The file-selection popup's type list ("*.chy; *.zal") as the filters a file popup offers, for
// every engine's file popup.
#pragma once

#include <string>
#include <vector>

struct FileTypeFilter {
    std::string shown;                  // "Firmware images (*.chy *.zal)", "*.zal", "All files (*)"
    std::vector<std::string> patterns;  // "*.chy", "*.zal"
};

// Patterns separated by ';' (blanks around them ignored). With more than one pattern the first
// filter offers all of them at once, then each alone; unless restricted to the list, a last
// filter offers every file. "*.*" means every file, with or without an extension. A name, when
// given, names the filter of the whole list: "Firmware images (*.chy *.zal)".
std::vector<FileTypeFilter> FileTypeFilters(const char* typeList, bool restrictToList, const std::string& name = {});
