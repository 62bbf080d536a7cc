// Message, confirmation and file-selection popups: their arguments reach the dialog, the answer
// comes back, and a caller on another thread waits for it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/qt/file_type_list.h"
#include "qt_fixture.h"

using namespace qt_test;

namespace {

// Answers the next modal dialog of type Dialog as soon as it is up.
template <typename Dialog>
void AnswerNext(std::function<void(Dialog*)> answer) {
    // On the heap because it must outlive this call: the dialog comes up only later, inside the
    // popup function. That function handles events while it waits, which is what lets the timer
    // fire.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        // Null while no modal widget is up or while it is of another class; the timer then simply
        // tries again 5 ms later.
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped before the answer is given, so that a later tick cannot answer a second
            // dialog. deleteLater is needed because the timer is still emitting the signal that
            // runs this code.
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start();
}

// The box must have the button asked for, since button() returns null for one it lacks.
void Press(QMessageBox* box, QMessageBox::StandardButton which) { box->button(which)->click(); }

}  // namespace

TEST_F(QtPanelTest, MessagePopupShowsTitleAndTextUntilDismissed) {
    // The answer captures these by reference, which works because MessagePopup returns only after
    // the box has been answered.
    QString title, text;
    AnswerNext<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        Press(box, QMessageBox::Ok);
    });
    EXPECT_EQ(MessagePopup("USB", "Error in creating new thread. <b>"), 0);
    EXPECT_EQ(title, "USB");
    EXPECT_EQ(text, "Error in creating new thread. <b>");
}

TEST_F(QtPanelTest, ConfirmPopupAnswersYesOrNo) {
    const struct {
        QMessageBox::StandardButton press;
        bool yes;
    } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
    for (const auto& c : cases) {
        QString title;
        AnswerNext<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            Press(box, c.press);
        });
        EXPECT_EQ(ConfirmPopup("Confirm", "Change the application code?") != 0, c.yes);
        EXPECT_EQ(title, "Confirm");
    }
    // Closes the box without pressing either button, which has to count as No.
    AnswerNext<QMessageBox>([](QMessageBox* box) { box->reject(); });  // Escape
    EXPECT_EQ(ConfirmPopup("Confirm", "?"), 0);
}

TEST_F(QtPanelTest, PopupFromAWorkerThreadWaitsForTheAnswer) {
    std::atomic<bool> done{false};
    int answer = -1;
    // Set up on this thread because a QTimer fires in the thread it belongs to, and the box is
    // shown here, on the GUI thread, while the worker waits.
    AnswerNext<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Yes); });
    std::thread worker([&] {
        answer = ConfirmPopup("Worker", "Go on?");
        done = true;
    });
    while (!done) ProcessSystemEvents();
    // The join comes only after the loop above. Joining at once would stop this thread from
    // handling events while the worker waits for its answer. After the join the plain int can be
    // read.
    worker.join();
    EXPECT_NE(answer, 0);
}

TEST(FileTypeList, BecomesNameFilters) {
    const struct {
        const char* list;
        // True leaves out the "All files" entry. If that would leave no filter at all, as with an
        // empty or null list, the result is "*".
        bool restrict;
        // Several patterns give one combined entry first and then one for each: "*.chy; *.zal"
        // becomes "*.chy *.zal", "*.chy", "*.zal". A single pattern is not repeated.
        QStringList filters;
        // When given, it labels the first entry, with the patterns in brackets after it. With no
        // patterns it is not used.
        QString name = {};
    } cases[] = {
        {"*.chy; *.zal", false, {"*.chy *.zal", "*.chy", "*.zal", "All files (*)"}},
        {"*.chy;*.zal;", true, {"*.chy *.zal", "*.chy", "*.zal"}},
        {"*.bin", false, {"*.bin", "All files (*)"}},
        {"*.*", false, {"*"}},
        {"", false, {"All files (*)"}},
        {nullptr, true, {"*"}},
        {"*.chy; *.zal",
         false,
         {"Firmware images (*.chy *.zal)", "*.chy", "*.zal", "All files (*)"},
         "Firmware images"},
        {"*.zal", true, {"Firmware images (*.zal)"}, "Firmware images"},
        {"", true, {"*"}, "Firmware images"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameFiltersFromTypeList(c.list, c.restrict, c.name), c.filters) << (c.list ? c.list : "null");
}

class FileSelectTest : public QtPanelTest {
protected:
    // Opens the file popup, records the title and filters it shows, then lets the caller's
    // function choose or cancel. Returns the popup's result and leaves the chosen path in the path
    // member.
    int Select(std::function<void(QFileDialog*)> answer) {
        AnswerNext<QFileDialog>([this, answer](QFileDialog* dialog) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            answer(dialog);
        });
        // Overwrites what an earlier call left, so an empty path afterwards can only come from the
        // popup function.
        std::memset(path, '#', sizeof path);
        return FileSelectPopup("", "", "*.chy; *.zal", "Open Buffer", VAL_LOAD_BUTTON, 0, 0, 1, 1, path);
    }
    QString MakeFile(const QString& relative) {
        const QString full = dir.filePath(relative);
        // Opening a file for writing does not create its folders, so they are made first.
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QFileInfo(full).absoluteFilePath();
    }

    // Removes the folder and the files made in it when the test ends.
    QTemporaryDir dir;
    char path[MAX_PATHNAME_LEN + 1];
    QString title;
    QStringList filters;
};

TEST_F(FileSelectTest, ChosenExistingFileComesBackWithItsPath) {
    const QString file = MakeFile("fw.chy");
    EXPECT_EQ(Select([&](QFileDialog* d) {
                  d->selectFile(file);
                  // accept is protected in QFileDialog but public in QDialog. It is virtual, so
                  // the call still runs the file dialog's own version with its checks.
                  static_cast<QDialog*>(d)->accept();  // as the Open button
              }),
              VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(QString::fromUtf8(path), file);
    EXPECT_EQ(title, "Open Buffer");
    EXPECT_EQ(filters, (QStringList{"*.chy *.zal", "*.chy", "*.zal", "All files (*)"}));
}

TEST_F(FileSelectTest, OpensInTheHomeFolderFirstThenWhereTheLastFileWasChosen) {
    // Started from the menu, the working directory is the installation folder: never start there.
    const QString home = QFileInfo(MakeFile("home/.keep")).absolutePath();
    const QString firmware = MakeFile("images/fw.zal");
    // The environment belongs to the whole process, so the old value is kept and put back before
    // the check below.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    QStringList opened;
    for (int i = 0; i < 2; ++i)
        Select([&](QFileDialog* d) {
            // Read before selectFile, because selecting a file by its full path also moves the
            // dialog to that file's folder. The first pass should see the home folder, the second
            // the images folder chosen in the first.
            opened << d->directory().absolutePath();
            d->selectFile(firmware);
            static_cast<QDialog*>(d)->accept();
        });
    qputenv("HOME", oldHome);
    EXPECT_EQ(opened, (QStringList{home, QFileInfo(firmware).absolutePath()}));
}

TEST_F(FileSelectTest, AnAnswerGivenAheadIsCheckedAsAChoiceWithoutShowingThePopup) {
    const QString firmware = MakeFile("fw.chy");
    const struct {
        QString answer;
        int result;
        QString path;
    } cases[] = {
        {firmware, VAL_EXISTING_FILE_SELECTED, firmware},
        {dir.filePath("missing.chy"), VAL_NO_FILE_SELECTED, ""},
        {dir.path(), VAL_NO_FILE_SELECTED, ""},  // a folder is no file
    };
    for (const auto& c : cases) {
        bool shown = false;
        QTimer guard;  // a popup shown after all is closed, so the test ends and says so
        guard.setInterval(5);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                d->reject();
            }
        });
        guard.start();
        // Set again for each case, as it answers just the next popup.
        qt_test::Engine().AnswerNextFilePopup(c.answer.toStdString());
        EXPECT_EQ(FileSelectPopup("", "", "*.chy; *.zal", "Open Buffer", VAL_LOAD_BUTTON, 0, 0, 1, 1, path), c.result);
        // The path is not refilled between cases, so after the first one it holds the firmware's
        // path; the two refused answers must empty it.
        EXPECT_EQ(QString::fromUtf8(path), c.path);
        EXPECT_FALSE(shown) << c.answer.toStdString();
    }
}

TEST_F(FileSelectTest, CancelOrAPathTooLongIsNoFile) {
    EXPECT_EQ(Select([](QFileDialog* d) { d->reject(); }), VAL_NO_FILE_SELECTED);
    EXPECT_STREQ(path, "");

    // The buffer holds a path of MAX_PATHNAME_LEN bytes and its terminating zero; one more does
    // not fit.
    const QString base = QFileInfo(dir.path()).absoluteFilePath() + "/";
    // The bytes left for the rest of the path. encodeName gives the name as the file system stores
    // it, so bytes are counted and not QString characters.
    const int room = MAX_PATHNAME_LEN - int(QFile::encodeName(base).size());
    ASSERT_GT(room, 20);
    // The folder's 100 letters and the slash take 101 bytes, so room - 101 letters bring the whole
    // path to exactly MAX_PATHNAME_LEN.
    const QString fits = MakeFile(QString(100, 'a') + "/" + QString(room - 101, 'b'));
    const QString tooLong = MakeFile(QString(100, 'a') + "/" + QString(room + 1 - 101, 'c'));
    ASSERT_EQ(QFile::encodeName(fits).size(), MAX_PATHNAME_LEN);

    EXPECT_EQ(Select([&](QFileDialog* d) {
                  d->selectFile(fits);
                  static_cast<QDialog*>(d)->accept();  // as the Open button
              }),
              VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(QString::fromUtf8(path), fits);
    // The file exists and is chosen properly; only its length is wrong. The result is no file and
    // an empty path, not a shortened path that would name something else.
    EXPECT_EQ(Select([&](QFileDialog* d) {
                  d->selectFile(tooLong);
                  static_cast<QDialog*>(d)->accept();  // as the Open button
              }),
              VAL_NO_FILE_SELECTED);
    EXPECT_STREQ(path, "");
}
