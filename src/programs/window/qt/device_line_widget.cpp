/*
 * Lays out a word-wrapping rich text label with a button beside it, and turns the fields of a
 * device line into the label's HTML. Each field is escaped before it is joined to the markup, and
 * empty optional fields leave out their separator too.
 */
#include "programs/window/qt/device_line_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "programs/window/keyboard_mnemonics.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

DeviceLine::DeviceLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DEVICE_LINE"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("DEVICE_TEXT"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::RichText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    change_ = new QPushButton(this);
    change_->setObjectName(QStringLiteral("CHANGE_DEVICE"));
    change_->setText(QString::fromStdString(ChangeDeviceLabel()));
    layout->addWidget(text_, 1);
    layout->addWidget(change_, 0, Qt::AlignTop);
}

// With no converter, serial number or reason, label "Device", device "X" and state "Ready" read
// "Device: X — Ready".
void DeviceLine::Show(const DeviceLineText& line) {
    QString html = QStringLiteral("%1: <b>%2</b>").arg(Text(line.label), Text(line.device));
    if (!line.converter.empty()) html += QStringLiteral(" · ") + Text(line.converter);
    if (!line.serialNumber.empty()) html += QStringLiteral(" · ") + Text(line.serialNumber);
    html += QStringLiteral(" — <b>%1</b>").arg(Text(line.state));
    if (!line.reason.empty()) html += QStringLiteral("<br>") + Text(line.reason);
    text_->setText(html);
}

// The label holds HTML, so a text document renders it: tags go, escaped characters come back and
// the break before the reason becomes a newline.
QString DeviceLine::PlainText() const {
    QTextDocument document;
    document.setHtml(text_->text());
    return document.toPlainText();
}
