#include "programs/window/device_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "app/message_tables.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

bool SamePresence(const DevicePresence& a, const DevicePresence& b) {
    return a.state == b.state && a.serialNumber == b.serialNumber && a.converter == b.converter;
}

}  // namespace

DeviceLine::DeviceLine(QWidget* parent, std::string device) : QWidget(parent), device_(std::move(device)) {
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
    change_->setText(QStringLiteral("&") + QString::fromUtf8(Message(M031)));
    layout->addWidget(text_, 1);
    layout->addWidget(change_, 0, Qt::AlignTop);
}

void DeviceLine::Refresh() {
    const DevicePresence presence = ProbeSelectedDevice();
    if (openFailureShown_) {
        // The failure stands until the device changes (unplugged, another one plugged in).
        if (SamePresence(presence, presenceAtFailure_)) return;
        openFailureShown_ = false;
    }
    switch (presence.state) {
        case DevicePresenceState::Ready: Show(State::Ready, presence, presence.reason); break;
        case DevicePresenceState::NotFound: Show(State::NotFound, presence, presence.reason); break;
        case DevicePresenceState::NoPermission: Show(State::NoPermission, presence, presence.reason); break;
        case DevicePresenceState::Unsupported: Show(State::Unsupported, presence, presence.reason); break;
    }
}

void DeviceLine::ShowInUse() {
    openFailureShown_ = false;
    change_->setEnabled(false);
    // What the last look found stays: the converter and serial number of the device in use.
    Show(State::InUse, lastPresence_, "");
}

void DeviceLine::ShowEnded(const TransferOutcome& outcome) {
    change_->setEnabled(true);
    if (outcome.opened) {
        Refresh();
        return;
    }
    presenceAtFailure_ = ProbeSelectedDevice();
    openFailureShown_ = true;
    Show(outcome.deviceBusy ? State::Busy : State::OpenFailed, presenceAtFailure_, outcome.failureReason);
}

void DeviceLine::UseDevice(const std::string& device) {
    device_ = device;
    openFailureShown_ = false;
    Refresh();
}

void DeviceLine::Show(State state, const DevicePresence& presence, const std::string& reason) {
    lastPresence_ = presence;
    MessageRow word = M024;
    switch (state) {
        case State::Ready: word = M024; break;
        case State::NotFound: word = M025; break;
        case State::NoPermission: word = M026; break;
        case State::Busy: word = M027; break;
        case State::InUse: word = M028; break;
        case State::OpenFailed: word = M029; break;
        case State::Unsupported: word = M030; break;
    }
    QString line = QStringLiteral("%1: <b>%2</b>").arg(Text(Message(M022)), Text(device_));
    if (!presence.converter.empty()) line += QStringLiteral(" · ") + Text(presence.converter);
    if (!presence.serialNumber.empty())
        line += QStringLiteral(" · %1 %2").arg(Text(Message(M023)), Text(presence.serialNumber));
    line += QStringLiteral(" — <b>%1</b>").arg(Text(Message(word)));
    if (!reason.empty()) line += QStringLiteral("<br>") + Text(reason);
    text_->setText(line);
}

QString DeviceLine::PlainText() const {
    QTextDocument document;
    document.setHtml(text_->text());
    return document.toPlainText();
}
