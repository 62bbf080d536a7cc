#include "platform/qt/popups.h"

#include <QDir>
#include <QFile>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cstring>

#include "platform/qt/file_type_list.h"

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }

bool IsPattern(const QString& text) { return text.contains(u'*') || text.contains(u'?'); }

// Where the last file was chosen: the next popup without a default directory opens there.
QString& LastDirectory() {
    static QString directory;
    return directory;
}

}  // namespace

int ShowMessagePopup(QWidget* parent, const char* title, const char* text) {
    QMessageBox box(QMessageBox::Information, Utf8(title), Utf8(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 0;
}

int ShowConfirmPopup(QWidget* parent, const char* title, const char* text) {
    QMessageBox box(QMessageBox::Question, Utf8(title), Utf8(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // What is confirmed here changes the device: a stray Enter must not say yes.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

namespace {

// Qt's default provider opens every listed file to guess its type, and opening a FIFO blocks:
// one in the folder would hang the window. Types from the name alone are enough here.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

}  // namespace

namespace {

// The chosen path as the caller takes it: an existing file whose path fits, else none.
int TakeChosenFile(const QString& chosenPath, char pathName[MAX_PATHNAME_LEN + 1]) {
    const QFileInfo chosen(chosenPath);
    if (chosenPath.isEmpty() || !chosen.exists() || !chosen.isFile()) return VAL_NO_FILE_SELECTED;
    LastDirectory() = chosen.absolutePath();
    const QByteArray path = QFile::encodeName(QDir::toNativeSeparators(chosen.absoluteFilePath()));
    // A path that does not fit cannot be opened by the caller: better no file than a wrong one.
    if (path.size() > MAX_PATHNAME_LEN) return VAL_NO_FILE_SELECTED;
    std::memcpy(pathName, path.constData(), size_t(path.size()));
    pathName[path.size()] = 0;
    return VAL_EXISTING_FILE_SELECTED;
}

}  // namespace

int ShowFileSelectPopup(QWidget* parent, const FileSelectRequest& request, char pathName[MAX_PATHNAME_LEN + 1]) {
    pathName[0] = 0;
    if (request.answer) return TakeChosenFile(QString::fromLocal8Bit(request.answer), pathName);
    // Without a folder of its own the popup opens where the last file was chosen, else in the
    // user's home: the working directory is the installation folder when started from the menu.
    QString directory = Utf8(request.defaultDirectory);
    if (directory.isEmpty()) directory = LastDirectory();
    if (directory.isEmpty() || !QDir(directory).exists()) directory = QDir::homePath();

    QFileDialog dialog(parent, Utf8(request.title), directory);
    NameOnlyIconProvider iconProvider;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&iconProvider);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters =
        NameFiltersFromTypeList(request.fileTypeList, request.restrictExtension != 0, Utf8(request.fileTypesName));
    dialog.setNameFilters(filters);
    const QString startWith = Utf8(request.defaultFileSpec);
    if (IsPattern(startWith)) {
        for (const QString& filter : filters)
            if (filter == startWith) dialog.selectNameFilter(filter);
    } else if (!startWith.isEmpty()) {
        dialog.selectFile(startWith);
    }
    if (!request.allowMakeDirectory) dialog.setOption(QFileDialog::ReadOnly);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return VAL_NO_FILE_SELECTED;
    return TakeChosenFile(dialog.selectedFiles().constFirst(), pathName);
}
