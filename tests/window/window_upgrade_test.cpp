// The window end to end: the program's own start-up on the Qt engine (offscreen), the simulated
// device behind it; a file chosen with Browse..., Send Upgrade pressed, the progress display and
// the log followed until the buttons come back, and the window closed during a transfer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/panel_ids.h"
#include "app/startup.h"
#include "platform/engine/clock.h"
#include "platform/qt/qt_engine.h"
#include "platform/usb/sim/sim_device.h"
#include "upgrade/upgrade_state.h"
#include "window/script_deadline.h"

namespace {

const std::string RULE(58, '-');

// Answers the file popup with the test image when it is up.
bool AnswerFilePopup(const std::string& path) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return false;
    // As the operator typing the whole path and pressing Open.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return false;
    name->setText(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    return true;
}

class WindowUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Started where its message files are, as the desktop entry starts it.
        ASSERT_EQ(chdir(ZAL_BIN_DIR), 0);
        if (ClockScale() < 20) ClockSetScale(20);
        upgradeState.command.store(0);
        upgradeState.abortRequest.store(0);
        upgradeState.stopRequest.store(0);
        folder_ = std::filesystem::temp_directory_path() / ("zal-window-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        // The window records each upgrade: in the test's folder, never in the user's history.
        setenv("ZAL_HISTORY", (folder_ / "history.sqlite").c_str(), 1);
        image_ = folder_ / "firmware.zal";
        std::ofstream out(image_, std::ios::binary);
        for (int i = 0; i < 40000; ++i) out.put(static_cast<char>(i * 37));
    }
    SimDevice& Sim() { return *SimCurrentDevice(); }
    void TearDown() override {
        unsetenv("ZAL_HISTORY");
        std::filesystem::remove_all(folder_);
        UsbSetBackend(nullptr);
    }

    template <typename Widget>
    Widget* Find(const char* name) {
        QWidget* window = engine_ ? engine_->PanelWidget(relPanelHandle) : nullptr;
        return window ? window->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    std::string LogText() {
        if (auto* box = Find<QPlainTextEdit>("SERIAL")) return box->toPlainText().toStdString();
        if (auto* box = Find<QTextEdit>("SERIAL")) return box->toPlainText().toStdString();
        return {};
    }
    bool Enabled(const char* name) {
        auto* button = Find<QPushButton>(name);
        return button && button->isEnabled();
    }
    // Runs the program on the Qt engine; `step` is called every 20 ms on the window's thread and
    // returns true when the script is done (the window is then closed as by its close box). A
    // script still waiting after a minute fails the test with what it waits for (deadline_), and
    // the transfer is aborted and the window closed.
    int RunProgram(const std::function<bool()>& step) {
        QtEngine engine;
        engine_ = &engine;
        SetEngine(&engine);
        deadline_ = std::make_unique<ScriptDeadline>(std::chrono::seconds(60));
        ScriptWatchdog watchdog(std::chrono::seconds(120), *deadline_);
        bool closing = false;
        std::function<void()> tick = [&] {
            const bool givenUp = deadline_->Expired();
            if (givenUp) {
                upgradeState.abortRequest.store(1);
                if (QWidget* popup = QApplication::activeModalWidget()) popup->close();
            }
            if (!closing && (givenUp || step())) {
                if (!givenUp) deadline_->Await("the program to end after its window was closed");
                closing = true;
                if (QWidget* window = engine.PanelWidget(relPanelHandle)) window->close();
            }
            QTimer::singleShot(20, tick);
        };
        // The program creates the application and the panels itself; the script starts once the
        // main panel is there.
        std::thread starter([&] {
            while (QCoreApplication::instance() == nullptr || relPanelHandle <= 0) {
                if (deadline_->Expired()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { tick(); }, Qt::QueuedConnection);
        });
        char name[] = "zal-upgrade";
        char* argv[] = {name, nullptr};
        const int code = AppMain(1, argv);
        starter.join();
        engine_ = nullptr;
        return code;
    }

    // The operator's first steps, one per call: Browse..., the image chosen in the file popup,
    // Send Upgrade pressed (after beforeSend). True once it has been pressed.
    bool BrowseAndSend(const std::function<void()>& beforeSend = {}) {
        switch (operatorStep_) {
        case 0:
            // The popup runs its own loop inside the click; the next calls answer it.
            deadline_->Await("the file popup after Browse...");
            operatorStep_ = 1;
            QTimer::singleShot(0, [this] { Find<QPushButton>("SFOGLIAY")->click(); });
            return false;
        case 1:
            if (AnswerFilePopup(image_.string())) {
                operatorStep_ = 2;
                deadline_->Await("Send Upgrade to become usable after the image was chosen");
            }
            return false;
        case 2:
            if (!Enabled("REPROG")) return false;
            EXPECT_EQ(Find<QLineEdit>("TEXTFILEY")->text().toStdString(), image_.string());
            if (beforeSend) beforeSend();
            Find<QPushButton>("REPROG")->click();
            operatorStep_ = 3;
            return true;
        default: return true;
        }
    }

    int operatorStep_ = 0;
    QtEngine* engine_ = nullptr;
    std::unique_ptr<ScriptDeadline> deadline_;
    std::filesystem::path folder_;
    std::filesystem::path image_;
};

TEST_F(WindowUpgradeTest, BrowseSendAndFollowTheUpgradeToItsEnd) {
    SimScenario timed;
    timed.lineTiming = true;  // the transfer takes long enough to watch
    UsbSetBackend(MakeSimDevice(timed));
    enum Stage { Send, Running, Done } stage = Send;
    int maxProgress = -1, progressChanges = 0;
    bool displaySeen = false, pictured = false;
    const int code = RunProgram([&] {
        switch (stage) {
        case Send:
            if (BrowseAndSend([&] {
                    QObject::connect(Find<QProgressBar>("STATO"), &QProgressBar::valueChanged, [&](int value) {
                        ++progressChanges;
                        maxProgress = std::max(maxProgress, value);
                    });
                }))
                stage = Running;
            return false;
        case Running: {
            deadline_->Await("\"Reprogramming ended correctly.\" in the log and Send Upgrade usable");
            if (Find<QProgressBar>("STATO")->isVisible()) displaySeen = true;
            // ZAL_SCREENSHOT_DIR=DIR keeps a picture of the window in the middle of the transfer.
            if (const char* dir = std::getenv("ZAL_SCREENSHOT_DIR"); dir && !pictured && maxProgress >= 40) {
                pictured = engine_->PanelWidget(relPanelHandle)->grab().save(QString(dir) + "/upgrading.png");
            }
            const std::string log = LogText();
            if (log.find("Reprogramming FAILED!") != std::string::npos) {
                ADD_FAILURE() << "the upgrade failed:\n" << log;
                return true;
            }
            if (log.find("Reprogramming ended correctly.") == std::string::npos || !Enabled("REPROG")) return false;
            stage = Done;
            return false;
        }
        case Done:
            if (const char* dir = std::getenv("ZAL_SCREENSHOT_DIR"))
                engine_->PanelWidget(relPanelHandle)->grab().save(QString(dir) + "/done.png");
            EXPECT_FALSE(Enabled("ABORT"));
            EXPECT_FALSE(Find<QProgressBar>("STATO")->isVisible());
            return true;
        }
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(stage, Done);
    EXPECT_TRUE(displaySeen);
    EXPECT_GE(progressChanges, 2) << "the progress display moved";
    EXPECT_LT(maxProgress, 100);
    EXPECT_EQ(Sim().Xmodem().blocksAccepted, (40000u + 127) / 128);
}

TEST_F(WindowUpgradeTest, ClosingTheWindowDuringATransferWaitsForItsEnd) {
    SimScenario silent;
    silent.silent = true;  // the request never comes: the transfer ends after its 60 s time-out
    UsbSetBackend(MakeSimDevice(silent));
    bool sent = false;
    double sentAt = 0;
    const int code = RunProgram([&] {
        if (!sent) {
            sent = BrowseAndSend([&] { sentAt = ClockNow(); });
            return false;
        }
        deadline_->Await("Abort to become usable as the transfer runs");
        return Enabled("ABORT");  // the transfer runs: close the window now
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(upgradeState.result.load(), 4);
    EXPECT_EQ(upgradeState.command.load(), 0);
    EXPECT_GE(ClockNow() - sentAt, 60.0) << "the program ended only after the transfer's time-out";
}

}  // namespace
