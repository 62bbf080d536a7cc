/*
 * Shows one message in a coloured frame, with the style sheet picked by tone. Each call replaces
 * tone, style and text together, so nothing of the previous message remains.
 */
#include "programs/window/qt/status_banner.h"

namespace {

// Dark text on a light ground in every tone: readable in light and dark desktop themes alike.
const char* StyleOf(BannerTone tone) {
    switch (tone) {
    case BannerTone::Working:
        return "QLabel { background: #e3edf9; color: #17375e; border: 1px solid #9db7d9; border-radius: 4px; }";
    case BannerTone::Success:
        return "QLabel { background: #dcf1dc; color: #175c17; border: 1px solid #7fbf7f; border-radius: 4px; "
               "font-weight: bold; }";
    case BannerTone::Failure:
        return "QLabel { background: #f8dcdb; color: #8a1414; border: 1px solid #d98886; border-radius: 4px; "
               "font-weight: bold; }";
    // Neutral leaves the switch for the grey style below, which also serves a value outside the
    // enumeration.
    case BannerTone::Neutral: break;
    }
    return "QLabel { background: #f2f2f2; color: #333333; border: 1px solid #c8c8c8; border-radius: 4px; }";
}

}  // namespace

StatusBanner::StatusBanner(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("BANNER"));
    setWordWrap(true);
    // Plain text keeps characters such as "<" in a message from being read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContentsMargins(8, 0, 8, 0);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Gives the banner its grey frame from the start, before there is a message.
    Show(BannerTone::Neutral, QString());
}

void StatusBanner::Show(BannerTone tone, const QString& text) {
    tone_ = tone;
    setStyleSheet(QString::fromLatin1(StyleOf(tone)));
    setText(text);
}
