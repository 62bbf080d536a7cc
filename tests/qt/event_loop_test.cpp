// The user-interface loop, quitting it, and popup panels.
#include <QApplication>
#include <QTimer>

#include <thread>

#include "qt_fixture.h"

using namespace qt_test;

// Ends the loop in three ways, by a quit from the close callback, from another thread and before
// the loop starts, and checks that RunUserInterface returns the code given to QuitUserInterface.
// The popup tests follow a panel's modality and its field's text as it is installed, hidden and
// shown again. The fixture's onEvent plays the part of the program's callback.
TEST_F(QtPanelTest, LoopRunsUntilTheCloseCallbackQuits) {
    onEvent = [](const Event& e) {
        if (e.event == EVENT_CLOSE) QuitUserInterface(7);
    };
    ASSERT_EQ(DisplayPanel(main_), 0);
    QWidget* window = Window(main_);
    // A zero timer fires only when events are handled, so the close, and the quit it causes,
    // happen inside RunUserInterface.
    QTimer::singleShot(0, window, [window] { window->close(); });
    EXPECT_EQ(RunUserInterface(), 7);
    EXPECT_TRUE(window->isVisible());  // still on screen while the program shuts down
    HidePanel(main_);
}

TEST_F(QtPanelTest, QuitFromAnotherThreadEndsTheLoop) {
    std::thread worker([] { QuitUserInterface(3); });
    EXPECT_EQ(RunUserInterface(), 3);
    worker.join();
}

TEST_F(QtPanelTest, QuitBeforeTheLoopRunsEndsItAtOnce) {
    EXPECT_EQ(QuitUserInterface(5), 0);
    EXPECT_EQ(RunUserInterface(), 5);
    // Only once.
    QTimer::singleShot(0, [] { QuitUserInterface(6); });
    // The 5 was used up by the first run; if it were still kept, this loop would return it instead
    // of 6.
    EXPECT_EQ(RunUserInterface(), 6);
}

TEST_F(QtPanelTest, PopupIsModalUntilHiddenAndInstallReturnsAtOnce) {
    ASSERT_EQ(DisplayPanel(main_), 0);
    ASSERT_EQ(InstallPopup(popup_), 0);
    QWidget* popup = Window(popup_);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), popup);

    ASSERT_EQ(HidePanel(popup_), 0);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Shown again as an ordinary panel it does not block the others.
    ASSERT_EQ(DisplayPanel(popup_), 0);
    EXPECT_EQ(popup->windowModality(), Qt::NonModal);
    HidePanel(popup_);
    HidePanel(main_);
}

TEST_F(QtPanelTest, PopupKeepsWhatWasTypedWhileHidden) {
    ASSERT_EQ(InstallPopup(popup_), 0);
    ASSERT_EQ(SetCtrlVal(popup_, kCode, "secret"), 0);
    ASSERT_EQ(HidePanel(popup_), 0);
    ASSERT_EQ(InstallPopup(popup_), 0);
    char buffer[33];
    ASSERT_EQ(GetCtrlVal(popup_, kCode, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "secret");
    HidePanel(popup_);
}
