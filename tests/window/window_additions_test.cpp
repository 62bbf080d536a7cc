// The window program as the operator meets it (its own start-up, Qt offscreen, a simulated device
// from a scenario): the firmware file named on the command line is loaded as Browse... loads it,
// the device line says whether the device is there, the banner gives the verdict in the message
// file's words, and closing during a transfer asks first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/message_fill.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "platform/engine/clock.h"
#include "platform/usb/usb_driver.h"
#include "programs/window/qt/device_line_widget.h"
#include "programs/window/qt/status_banner.h"
#include "programs/window/qt/qt_window_shell.h"
#include "upgrade/upgrade_state.h"
#include "support/window_verdicts.h"
#include "window/script_deadline.h"

namespace fs = std::filesystem;

namespace {

QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("RELPANEL")) return w;
    return nullptr;
}

template <typename Widget>
Widget* Find(const char* name) {
    QWidget* window = MainWindow();
    return window ? window->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
}

bool Enabled(const char* name) {
    auto* button = Find<QPushButton>(name);
    return button && button->isEnabled() && button->isVisible();
}

std::string Text(const char* name) {
    if (auto* label = Find<QLabel>(name)) return label->text().toStdString();
    return {};
}

std::string Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos ? "" : "\"" + text + "\" lacks \"" + part + "\"";
}

class WindowAdditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("ZAL_HISTORY", "off", 1);
        // Started where its message files are, as the desktop entry starts it.
        ASSERT_EQ(chdir(ZAL_BIN_DIR), 0);
        if (ClockScale() < 20) ClockSetScale(20);
        upgradeState.command.store(0);
        upgradeState.abortRequest.store(0);
        upgradeState.stopRequest.store(0);
        folder_ = fs::temp_directory_path() / ("zal-window-additions-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        image_ = folder_ / "firmware.zal";
        std::ofstream out(image_, std::ios::binary);
        for (int i = 0; i < 40000; ++i) out.put(static_cast<char>(i * 37));
    }
    void TearDown() override {
        unsetenv("ZAL_DEVICE");
        UsbSetBackend(nullptr);
        fs::remove_all(folder_);
    }

    // The simulated device set up by scenario keys (one "Key = value" a line).
    std::string Device(const std::string& keys) {
        const fs::path scenario = folder_ / ("scenario-" + std::to_string(++scenarios_) + ".ini");
        std::ofstream(scenario) << "[DEVICE]\n" << keys << "\n";
        return "sim:" + scenario.string();
    }

    // Runs zal-upgrade [FILE] on `device`; `step` is called every 20 ms on the window's thread once
    // the window is complete, and returns true to close the window as by its close box (queued, so
    // a question the close asks can be answered by later steps). A script still waiting after a
    // minute fails the test with what it waits for (deadline_): the transfer is aborted, any
    // question answered yes, and the window closed.
    int RunWindow(const std::string& device, bool openImage, const std::function<bool()>& step) {
        setenv("ZAL_DEVICE", device.c_str(), 1);
        deadline_ = std::make_unique<ScriptDeadline>(std::chrono::seconds(60));
        ScriptWatchdog watchdog(std::chrono::seconds(120), *deadline_);
        bool closedOnGivingUp = false;
        std::function<void()> tick = [&] {
            if (deadline_->Expired()) {
                // Closed once, when the transfer has ended (a close during one asks, and asks again).
                upgradeState.abortRequest.store(1);
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->close();
                } else if (!closedOnGivingUp && !Enabled("ABORT")) {
                    closedOnGivingUp = true;
                    if (QWidget* window = MainWindow()) window->close();
                }
            } else if (Find<StatusBanner>("BANNER") && step()) {
                QTimer::singleShot(0, [] {
                    if (QWidget* window = MainWindow()) window->close();
                });
            }
            QTimer::singleShot(20, tick);
        };
        std::thread starter([&] {
            while (QCoreApplication::instance() == nullptr) {
                if (deadline_->Expired()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { tick(); }, Qt::QueuedConnection);
        });
        std::string name = "zal-upgrade", file = image_.string();
        std::vector<char*> argv = {name.data()};
        if (openImage) argv.push_back(file.data());
        argv.push_back(nullptr);
        const int code = RunZalUpgrade(static_cast<int>(argv.size()) - 1, argv.data());
        starter.join();
        return code;
    }
    void Await(const std::string& what) { deadline_->Await(what); }

    fs::path folder_;
    fs::path image_;
    int scenarios_ = 0;
    std::unique_ptr<ScriptDeadline> deadline_;
};

TEST_F(WindowAdditionsTest, TheVerdictSaysWhatHappenedInTheOperatorsWords) {
    for (const WindowVerdictCase& c : kWindowVerdictCases) {
        SCOPED_TRACE(c.name);
        enum { Send, Running, Ended, Done } stage = Send;
        std::string banner, log, deviceLine, fileField;
        BannerTone tone = BannerTone::Neutral;
        const int code = RunWindow(Device(c.scenario), true, [&] {
            switch (stage) {
            case Send:
                // Loaded from the command line: the path is shown and Send Upgrade is usable.
                Await("Send Upgrade to become usable with the image from the command line");
                if (!Enabled("REPROG")) return false;
                fileField = Find<QLineEdit>("TEXTFILEY")->text().toStdString();
                Find<QPushButton>("REPROG")->click();
                stage = Running;
                Await("the verdict in the banner and Send Upgrade usable again");
                return false;
            case Running:
                if (c.pressAbort && Enabled("ABORT")) Find<QPushButton>("ABORT")->click();
                if (Find<StatusBanner>("BANNER")->CurrentTone() == BannerTone::Working || !Enabled("REPROG"))
                    return false;
                stage = Ended;
                return false;
            case Ended:
                banner = Text("BANNER");
                tone = Find<StatusBanner>("BANNER")->CurrentTone();
                log = Find<QPlainTextEdit>("SERIAL")->toPlainText().toStdString();
                deviceLine = Find<DeviceLine>("DEVICE_LINE")->PlainText().toStdString();
                if (const char* dir = std::getenv("ZAL_SCREENSHOT_DIR"))
                    MainWindow()->grab().save(QString(dir) + "/verdict-" + QString(c.name).replace(' ', '-') + ".png");
                stage = Done;
                return true;
            case Done: return false;
            }
            return false;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fileField, image_.string());
        EXPECT_EQ(tone, c.tone);
        if (c.reason == M035) {
            EXPECT_EQ(Contains(banner, "40000 bytes sent in 0:"), "");
        } else {
            EXPECT_EQ(Contains(banner, "Upgrade FAILED: "), "");
            EXPECT_EQ(Contains(banner, Message(c.reason)), "");
        }
        EXPECT_EQ(Contains(log, c.logEnd), "");
        EXPECT_EQ(Contains(deviceLine, c.deviceState), "");
    }
}

TEST_F(WindowAdditionsTest, TheDeviceLineSaysWhetherTheDeviceIsThere) {
    const struct Case {
        const char* name;
        const char* scenario;
        std::vector<const char*> parts;
    } cases[] = {
        {"present", "Serial = FIX0042", {"Device: sim:", "simulated FT232R", "serial number FIX0042", "ready"}},
        {"absent", "Count = 0", {"not found", "Count is 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        bool changeUsable = false, looked = false;
        RunWindow(Device(c.scenario), false, [&] {
            if (looked) return false;
            looked = true;
            line = Find<DeviceLine>("DEVICE_LINE")->PlainText().toStdString();
            changeUsable = Enabled("CHANGE_DEVICE");
            return true;
        });
        for (const char* part : c.parts) EXPECT_EQ(Contains(line, part), "");
        EXPECT_TRUE(changeUsable);
    }
}

TEST_F(WindowAdditionsTest, ClosingDuringATransferAsksFirst) {
    const struct Case {
        const char* name;
        const char* scenario;
        QMessageBox::StandardButton answer;
    } cases[] = {
        // Yes: the silent device's 60 s wait is given up, and the program ends long before it.
        {"yes", "Silent = 1", QMessageBox::Yes},
        // No: the transfer goes on to its end, and the window stays until closed again.
        {"no", "LineTiming = 1", QMessageBox::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enum { Send, Close, Answer, AfterNo, Done } stage = Send;
        std::string question, title, verdictAfterNo;
        double sentAt = 0;
        bool asked = false;
        const int code = RunWindow(Device(c.scenario), true, [&] {
            switch (stage) {
            case Send:
                Await("Send Upgrade to become usable");
                if (!Enabled("REPROG")) return false;
                Find<QPushButton>("REPROG")->click();
                sentAt = ClockNow();
                stage = Close;
                Await("Abort to become usable as the transfer runs");
                return false;
            case Close:
                if (!Enabled("ABORT")) return false;
                stage = Answer;
                Await("the question the close box asks during a transfer");
                return true;  // the close box, while the transfer runs
            case Answer: {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) return false;
                asked = true;
                question = box->text().toStdString();
                title = box->windowTitle().toStdString();
                box->button(c.answer)->click();
                stage = AfterNo;
                Await("the transfer the close did not stop to succeed");
                return false;
            }
            case AfterNo: {
                // Only "no" comes here with the window still up: wait for the verdict, then
                // close again, which is an ordinary close now.
                const auto now = Find<StatusBanner>("BANNER")->CurrentTone();
                if (now == BannerTone::Failure) {
                    ADD_FAILURE() << "the transfer failed: " << Text("BANNER");
                    stage = Done;
                    return true;
                }
                if (now != BannerTone::Success) return false;
                verdictAfterNo = Text("BANNER");
                stage = Done;
                return true;
            }
            case Done: return false;
            }
            return false;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(asked);
        EXPECT_EQ(question, Message(M053));
        EXPECT_EQ(title, Message(M054));
        if (c.answer == QMessageBox::Yes) {
            EXPECT_EQ(upgradeState.result.load(), 4);
            EXPECT_EQ(upgradeState.abortHonoured.load(), 1);
            EXPECT_LT(ClockNow() - sentAt, 60.0) << "the program ended before the device's time-out";
        } else {
            EXPECT_EQ(upgradeState.result.load(), 0);
            EXPECT_EQ(Contains(verdictAfterNo, "40000 bytes sent"), "");
        }
    }
}

// The file named on the command line is taken as zal-flash takes it: a name that is not UTF-8
// loads (Linux names are bytes), a path too long to keep is refused with why, never "no file was
// chosen". Once loaded, the banner names it and the file box shows its end, the file name, when
// the whole path does not fit.
TEST_F(WindowAdditionsTest, TheFileGivenAtStartIsLoadedAsZalFlashLoadsItOrRefusedWithWhy) {
    std::strcpy(languageTable.ids[0], "en");  // the texts expected, before the program reads them
    LoadMessageTable();
    const auto deepFolder = [this](size_t pathLength, const std::string& file) {
        std::string folder = folder_.string() + "/";
        while (pathLength - folder.size() - file.size() > 100) folder += std::string(79, 'd') + "/";
        folder += std::string(pathLength - folder.size() - file.size() - 1, 'e') + "/";
        return folder + file;
    };
    const struct Case {
        const char* name;
        std::string path;
        bool loaded;
        std::string popup;   // "title / text" of the popup at start, if one is expected
        std::string banner;  // the idle banner afterwards
    } cases[] = {
        {"long path", deepFolder(200, "unit-v2.zal"), true, "", FillMessage(Message(M082), {{"file", "unit-v2.zal"}})},
        {"name not in UTF-8", (folder_ / "unit-\xff\xfe.zal").string(), true, "",
         FillMessage(Message(M082), {{"file", QString::fromLocal8Bit("unit-\xff\xfe.zal").toStdString()}})},
        {"path of 261 characters", deepFolder(261, "unit.zal"), false,
         std::string(Message(M004)) + " / " + Message(M081), Message(M046)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(fs::path(c.path).parent_path());
        fs::copy_file(image_, c.path, fs::copy_options::overwrite_existing);
        const fs::path given = std::exchange(image_, fs::path(c.path));
        std::string popup, banner, fileField;
        bool sendUsable = false, endShown = false, looked = false;
        const int code = RunWindow(Device(""), true, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                popup = box->windowTitle().toStdString() + " / " + box->text().toStdString();
                box->accept();
                return false;
            }
            if (looked) return false;
            Await(c.loaded ? "Send Upgrade to become usable with the image given" : "the popup saying why");
            if (c.loaded ? !Enabled("REPROG") : popup.empty()) return false;
            looked = true;
            banner = Text("BANNER");
            sendUsable = Enabled("REPROG");
            auto* box = Find<QLineEdit>("TEXTFILEY");
            fileField = box->text().toStdString();
            box->grab();  // laid out and drawn as the operator sees it
            // The cursor, at the end of the text, is inside the box only when the end is shown.
            endShown = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < box->width();
            if (const char* dir = std::getenv("ZAL_SCREENSHOT_DIR"))
                MainWindow()->grab().save(QString(dir) + "/file-given-" + QString(c.name).replace(' ', '-') + ".png");
            return true;
        });
        image_ = given;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(popup, c.popup);
        EXPECT_EQ(banner, c.banner);
        EXPECT_EQ(sendUsable, c.loaded);
        if (c.loaded) {
            EXPECT_EQ(fileField, QString::fromLocal8Bit(c.path.c_str()).toStdString());
            EXPECT_TRUE(endShown) << "the file box shows the start of the path, not the file name";
        }
    }
}

}  // namespace
