// The file-selection popup's type list ("*.chy; *.zal") as the name filters of a file dialog.
#pragma once

#include <QStringList>

// Patterns separated by ';' (blanks around them ignored). With more than one pattern the first
// filter offers all of them at once, then each alone; unless restricted to the list, a last
// filter offers every file. "*.*" means every file, with or without an extension. A name, when
// given, names the filter of the whole list: "Firmware images (*.chy *.zal)".
QStringList NameFiltersFromTypeList(const char* typeList, bool restrictToList, const QString& name = {});
