/*
 * Runs a modal dialog that lists the attached devices and returns the device string of the chosen
 * row. Each row shows descriptive text and carries the device string as hidden data, so the answer
 * never has to be parsed back out of the label. The same fill step serves the first showing and
 * the refresh button, and OK follows whether a row is current.
 */
#include "programs/window/qt/device_choice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "app/message_tables.h"
#include "platform/usb/device_listing.h"
#include "programs/window/attached_device_text.h"

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

void Fill(QListWidget* list, QLabel* empty, const std::string& current) {
    list->clear();
    const std::vector<AttachedDevice> devices = ListAttachedDevices();
    for (const AttachedDevice& device : devices) {
        auto* item = new QListWidgetItem(Utf8(AttachedDeviceText(device)), list);
        item->setData(Qt::UserRole, Utf8(device.deviceString));
        if (device.deviceString == current) list->setCurrentItem(item);
    }
    // When the session's device is not attached, the first row becomes current, so a list with
    // entries always has an answer ready.
    if (list->currentItem() == nullptr && list->count() > 0) list->setCurrentRow(0);
    empty->setVisible(devices.empty());
    list->setVisible(!devices.empty());
}

}  // namespace

std::optional<std::string> ChooseDevice(QWidget* parent, const std::string& current) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("DEVICE_CHOICE"));
    dialog.setWindowTitle(QString::fromUtf8(Message(M032)));
    dialog.setMinimumWidth(480);
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("DEVICES"));
    list->setMinimumWidth(520);
    auto* empty = new QLabel(QString::fromUtf8(Message(M033)), &dialog);
    empty->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* refresh = buttons->addButton(QString::fromUtf8(Message(M034)), QDialogButtonBox::ResetRole);
    layout->addWidget(list);
    layout->addWidget(empty);
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // The lambdas hold this function's locals by reference; that works because exec() does not
    // return until the dialog is finished.
    QObject::connect(refresh, &QPushButton::clicked, &dialog, [&] { Fill(list, empty, current); });
    const auto ok = [&] { buttons->button(QDialogButtonBox::Ok)->setEnabled(list->currentItem() != nullptr); };
    QObject::connect(list, &QListWidget::currentItemChanged, &dialog, ok);
    Fill(list, empty, current);
    // An empty list never changes its current item, so no signal comes and OK has to be disabled
    // here.
    ok();

    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr) return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toString().toStdString();
}
