// The window's program ending from outside during a bus upgrade: the display going away (the X
// server killed) and a logout's SIGTERM. Either way the upgrade ends as Abort ends it, the device is
// closed with its pins put back, and nothing the worker uses is destroyed before it has stopped.
// Each run is a process of its own (Qt ends the process when its display goes).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "app/panel_ids.h"
#include "e2e/segmented_image.h"
#include "history/upgrade_history.h"
#include "programs/window/qt/qt_window_shell.h"
#include "window/script_deadline.h"

namespace fs = std::filesystem;

namespace {

QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->findChild<QWidget*>(QStringLiteral("REPROG"))) return w;
    return nullptr;
}

template <typename Widget>
Widget* Find(const char* name) {
    QWidget* window = MainWindow();
    return window ? window->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
}

std::string LogText() {
    if (auto* box = Find<QPlainTextEdit>("SERIAL")) return box->toPlainText().toStdString();
    if (auto* box = Find<QTextEdit>("SERIAL")) return box->toPlainText().toStdString();
    return {};
}

// Starts an X server on a free display; its number, or -1.
int StartXvfb(pid_t* server) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    *server = fork();
    if (*server == 0) {
        // The server keeps none of the test's descriptors: one held open (the death test's pipe)
        // would keep the test waiting for as long as the server lives.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], 3);
        close_range(4, ~0U, 0);
        const int none = open("/dev/null", O_WRONLY);
        dup2(none, STDERR_FILENO);
        dup2(none, STDOUT_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? -1 : std::atoi(number.c_str());
}

// The program's own main with the operator's steps: Browse..., the image, Send Upgrade; once the
// log says the image is going out, `interrupt` runs (on the window's thread). This runs in the
// death test's own process, where a failed expectation would go unseen: a script stuck on a step
// ends the process saying which step (exit 93, which the test does not expect), long before
// ctest's time-out.
void RunUpgradeAndInterrupt(const std::string& image, const std::function<void()>& interrupt) {
    ScriptDeadline deadline(std::chrono::seconds(90));
    ScriptWatchdog watchdog(std::chrono::seconds(90), deadline, 93);
    int step = 0;
    std::function<void()> tick = [&] {
        switch (step) {
        case 0:
            step = 1;
            deadline.Await("the file popup after Browse...");
            QTimer::singleShot(0, [] { Find<QPushButton>("SFOGLIAY")->click(); });
            break;
        case 1:
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(image));
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                step = 2;
                deadline.Await("Send Upgrade to become usable after the image was chosen");
            }
            break;
        case 2:
            if (Find<QPushButton>("REPROG")->isEnabled()) {
                Find<QPushButton>("REPROG")->click();
                step = 3;
                deadline.Await("\"Sending the firmware\" in the log");
            }
            break;
        case 3:
            if (LogText().find("Sending the firmware") != std::string::npos) {
                step = 4;
                deadline.Await("the program to end after it was interrupted");
                interrupt();
            }
            break;
        }
        QTimer::singleShot(20, tick);
    };
    std::thread starter([&] {
        // Widgets are looked at on the window's thread only: here, only whether the panel is there.
        while (QCoreApplication::instance() == nullptr || relPanelHandle <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { tick(); }, Qt::QueuedConnection);
    });
    starter.detach();
    char name[] = "zal-upgrade";
    char* argv[] = {name, nullptr};
    std::exit(RunZalUpgrade(1, argv));
}

class WindowEndings : public ::testing::Test {
protected:
    static constexpr const char* kFolderVariable = "ZAL_TEST_WINDOW_ENDINGS_FOLDER";

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A folder of this run's own, which the process the death test re-executes finds through
        // the environment it inherits: a folder left by a run that was killed is never reused.
        if (const char* inherited = std::getenv(kFolderVariable)) {
            folder_ = inherited;
        } else {
            folder_ = fs::temp_directory_path() / ("zal-window-endings-" + std::to_string(getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(folder_);
            setenv(kFolderVariable, folder_.c_str(), 1);
        }
        fs::create_directories(folder_);
        trace_ = folder_ / "trace.jsonl";
        image_ = folder_ / "image.chy";
        std::vector<uint8_t> bytes(40000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        WriteSegmentTable(bytes, {{0, 20000, 0, 13, 1}, {20000, 20000, 0, 13, 2}});
        std::ofstream(image_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The chip's bytes take their time on the line: the transfer is still running when the
        // program is told to end.
        std::ofstream(folder_ / "scenario.ini") << "[DEVICE]\nLineTiming = 1\n";
        setenv("ZAL_DEVICE", ("sim:" + (folder_ / "scenario.ini").string()).c_str(), 1);
        setenv("ZAL_TRACE", trace_.c_str(), 1);
        setenv("ZAL_HISTORY", (folder_ / "history.sqlite").c_str(), 1);
        setenv("ZAL_SIM_CLOCK_SCALE", "4", 1);
        ASSERT_EQ(chdir(ZAL_BIN_DIR), 0);
    }
    void TearDown() override {
        unsetenv(kFolderVariable);
        unsetenv("ZAL_DEVICE");
        unsetenv("ZAL_TRACE");
        unsetenv("ZAL_HISTORY");
        fs::remove_all(folder_);
    }

    // The trace's last call closed the device, and the last EEPROM programming put the pins back.
    void ExpectClosedWithPinsBack() {
        std::vector<std::string> calls;
        std::istringstream in(ReadWholeFile(trace_));
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls.back().find("\"op\":\"FT_Close\""), std::string::npos) << calls.back();
        std::string lastProgram;
        for (const auto& call : calls)
            if (call.find("\"op\":\"FT_EE_Program\"") != std::string::npos) lastProgram = call;
        EXPECT_NE(lastProgram.find("\"pins\":[2,3,0,1]"), std::string::npos) << lastProgram;
    }

    fs::path folder_, trace_, image_;
};

TEST_F(WindowEndings, ALostDisplayAbortsTheUpgradeBeforeTheProgramGoes) {
    // Under AddressSanitizer, libxkbcommon-x11 (behind Qt's X11 platform) hands strndup a name that
    // has no terminating zero, which strndup allows; strict string checks would end the run there,
    // in a library not ours. The run that checks this program keeps every other check.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string savedOptions = sanitizerOptions ? sanitizerOptions : "";
    if (sanitizerOptions) {
        std::string relaxed = savedOptions;
        for (size_t at; (at = relaxed.find("strict_string_checks=1")) != std::string::npos;)
            relaxed.replace(at, std::strlen("strict_string_checks=1"), "strict_string_checks=0");
        setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
    }
    EXPECT_EXIT(
        {
            pid_t server = 0;
            const int display = StartXvfb(&server);
            if (display < 0) std::_Exit(90);
            setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            // Ended as a crash ends it, but by a signal it can clean up after: a killed server
            // would leave its lock file and socket in /tmp for good.
            RunUpgradeAndInterrupt(image_.string(), [server] { kill(server, SIGTERM); });
        },
        ::testing::ExitedWithCode(1), "");
    if (sanitizerOptions) setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    ExpectClosedWithPinsBack();
}

TEST_F(WindowEndings, ALogoutsSigtermAbortsTheUpgradeAndEndsTheProgramByIt) {
    EXPECT_EXIT(
        {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            RunUpgradeAndInterrupt(image_.string(), [] { kill(getpid(), SIGTERM); });
        },
        ::testing::KilledBySignal(SIGTERM), "");
    ExpectClosedWithPinsBack();
    // The window records its upgrades too: this one, aborted.
    std::vector<UpgradeRecord> rows;
    std::string error;
    ASSERT_TRUE(ReadLastUpgradeRecords((folder_ / "history.sqlite").string(), 10, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].program, "zal-upgrade");
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_EQ(rows[0].imagePath, image_.string());
    EXPECT_EQ(rows[0].converter, "ZS000001");
    EXPECT_NE(rows[0].log.find("Sending the firmware"), std::string::npos) << rows[0].log;
}

TEST(WindowStart, AWindowThatCannotBeShownSaysWhyAndExitsMinusOne) {
    struct Case {
        const char* name;
        const char* environment;
    };
    // No X server listens on display 31999.
    const Case cases[] = {
        {"no display set", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"},
        {"a display nobody answers", "env -u WAYLAND_DISPLAY DISPLAY=:31999 QT_QPA_PLATFORM=xcb"},
    };
    const fs::path err = fs::temp_directory_path() / ("zal-window-start-" + std::to_string(getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A program that waits instead of saying why is ended (status 124) well inside ctest's time.
        const std::string command = std::string("cd '" ZAL_BIN_DIR "' && timeout -k 5 60 ") + c.environment +
                                    " ZAL_DEVICE=sim ./zal-upgrade < /dev/null > /dev/null 2> '" + err.string() + "'";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 255) << (WEXITSTATUS(raw) == 124 ? "zal-upgrade did not end within 60 s" : "");
        EXPECT_NE(ReadWholeFile(err).find("zal-upgrade: the window cannot be shown"), std::string::npos)
            << ReadWholeFile(err);
    }
    fs::remove(err);
}

}  // namespace
