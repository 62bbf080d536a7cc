#include "platform/qt/file_type_list.h"

namespace {

const QString kEveryFile = QStringLiteral("*");

}  // namespace

QStringList NameFiltersFromTypeList(const char* typeList, bool restrictToList, const QString& name)
{
    QStringList patterns;
    for (const QString& part : QString::fromUtf8(typeList ? typeList : "").split(u';')) {
        QString pattern = part.trimmed();
        if (pattern == QStringLiteral("*.*")) pattern = kEveryFile;
        if (!pattern.isEmpty() && !patterns.contains(pattern)) patterns << pattern;
    }
    QStringList filters;
    if (!name.isEmpty() && !patterns.isEmpty()) {
        filters << name + QStringLiteral(" (") + patterns.join(u' ') + u')';
        if (patterns.size() > 1) filters << patterns;
    } else {
        if (patterns.size() > 1) filters << patterns.join(u' ');
        filters << patterns;
    }
    if (!restrictToList && !patterns.contains(kEveryFile)) filters << QStringLiteral("All files (*)");
    if (filters.isEmpty()) filters << kEveryFile;
    return filters;
}
