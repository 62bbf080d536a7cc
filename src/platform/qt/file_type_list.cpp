#include "platform/qt/file_type_list.h"

namespace {

const QString kEveryFile = QStringLiteral("*");

}  // namespace

QStringList NameFiltersFromTypeList(const char* typeList, bool restrictToList)
{
    QStringList patterns;
    for (const QString& part : QString::fromUtf8(typeList ? typeList : "").split(u';')) {
        QString pattern = part.trimmed();
        if (pattern == QStringLiteral("*.*")) pattern = kEveryFile;
        if (!pattern.isEmpty() && !patterns.contains(pattern)) patterns << pattern;
    }
    QStringList filters;
    if (patterns.size() > 1) filters << patterns.join(u' ');
    filters << patterns;
    if (!restrictToList && !patterns.contains(kEveryFile)) filters << QStringLiteral("All files (*)");
    if (filters.isEmpty()) filters << kEveryFile;
    return filters;
}
