/*
 * Asks FileTypeFilters to split the type list and passes on the shown text of each filter, in the
 * same order.
 */
#include "platform/qt/file_type_list.h"

#include "platform/engine/file_type_filters.h"

QStringList NameFiltersFromTypeList(const char* typeList, bool restrictToList, const QString& name) {
    QStringList filters;
    for (const FileTypeFilter& filter : FileTypeFilters(typeList, restrictToList, name.toStdString()))
        filters << QString::fromStdString(filter.shown);
    return filters;
}
