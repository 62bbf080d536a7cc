// The file-selection popup's type list ("*.chy; *.zal") as the name filters of a file dialog.
#pragma once

#include <QStringList>

// The filters of platform/engine/file_type_filters.h as a Qt file dialog names them.
QStringList NameFiltersFromTypeList(const char* typeList, bool restrictToList, const QString& name = {});
