#include "platform/qt/shortcut_label.h"

namespace {

// Walks the label once; `marker` is what a "__" before a character becomes, `ampersand` what a
// literal '&' becomes.
QString Convert(const char* label, const QString& marker, const QString& ampersand) {
    const QString text = QString::fromUtf8(label ? label : "");
    QString out;
    out.reserve(text.size() + 1);
    bool marked = false;  // only the first "__" names the key, as a label has only one
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!marked && text[i] == u'_' && i + 2 < text.size() && text[i + 1] == u'_') {
            out += marker;
            marked = true;
            ++i;
            continue;
        }
        if (text[i] == u'&')
            out += ampersand;
        else
            out += text[i];
    }
    return out;
}

}  // namespace

QString ShortcutLabel(const char* label) { return Convert(label, QStringLiteral("&"), QStringLiteral("&&")); }

QString PlainLabel(const char* label) { return Convert(label, QString(), QStringLiteral("&")); }
