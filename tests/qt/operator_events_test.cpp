// What the operator does reaches the callbacks: the close box, Enter in a string control, button
// presses and their Alt keys, Escape on a popup.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "qt_fixture.h"

// QtGui's entry for key input as the window system delivers it (shortcuts first, then the focus
// widget), the one QTest uses.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text = QString(), bool autorepeat = false, ushort count = 1);

using namespace qt_test;

namespace {

void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace

TEST_F(QtPanelTest, CloseBoxCallsThePanelCallbackAndKeepsTheWindow) {
    ASSERT_EQ(DisplayPanel(main_), 0);
    Pump();
    QWidget* window = Window(main_);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(events, (std::vector<Event>{{main_, 0, EVENT_CLOSE}}));

    // The callback decides: here it hides the panel.
    onEvent = [](const Event& e) { HidePanel(e.panel); };
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(QtPanelTest, EnterInAStringControlCommitsIt) {
    ASSERT_EQ(InstallPopup(popup_), 0);
    Pump();
    auto* code = Find<QLineEdit>(popup_, "STRING");
    Key(code, Qt::Key_Return);
    Key(code, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(events, (std::vector<Event>{{popup_, kCode, EVENT_COMMIT}, {popup_, kCode, EVENT_COMMIT}}));
    HidePanel(popup_);
}

TEST_F(QtPanelTest, PressingAButtonCommitsItUnlessDimmed) {
    ASSERT_EQ(DisplayPanel(main_), 0);
    Find<QPushButton>(main_, "SFOGLIAY")->click();
    Find<QPushButton>(main_, "REPROG")->click();  // dimmed
    ASSERT_EQ(SetCtrlAttribute(main_, kReprog, ATTR_DIMMED, 0), 0);
    auto* reprog = Find<QPushButton>(main_, "REPROG");
    reprog->setFocus();
    Key(reprog, Qt::Key_Return);  // Enter on a focused button presses it
    EXPECT_EQ(events, (std::vector<Event>{{main_, kBrowse, EVENT_COMMIT}, {main_, kReprog, EVENT_COMMIT}}));
    HidePanel(main_);
}

TEST_F(QtPanelTest, AltKeyOfTheLabelPressesTheButton) {
    ASSERT_EQ(InstallPopup(popup_), 0);
    QWidget* window = Window(popup_);
    window->activateWindow();
    Pump();
    ASSERT_EQ(QApplication::activeWindow(), window);
    QWidget* focus = window->focusWidget();
    ASSERT_EQ(focus, Find<QLineEdit>(popup_, "STRING"));  // the popup opens on its field
    qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, Qt::Key_O, Qt::AltModifier, "o");
    qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, Qt::Key_O, Qt::AltModifier, "o");
    // The button shows itself pressed for a moment before it reports the press.
    QDeadlineTimer patience(10000);
    while (events.empty() && !patience.hasExpired()) ProcessSystemEvents();
    EXPECT_EQ(events, (std::vector<Event>{{popup_, kOk, EVENT_COMMIT}}));
    EXPECT_EQ(Find<QLineEdit>(popup_, "STRING")->text(), "");  // the key was not typed
    HidePanel(popup_);
}

TEST_F(QtPanelTest, EscapeOnAPopupIsItsCloseBox) {
    onEvent = [](const Event& e) {
        if (e.event == EVENT_CLOSE) HidePanel(e.panel);
    };
    ASSERT_EQ(InstallPopup(popup_), 0);
    Pump();
    Key(Find<QLineEdit>(popup_, "STRING"), Qt::Key_Escape);
    EXPECT_EQ(events, (std::vector<Event>{{popup_, 0, EVENT_CLOSE}}));
    EXPECT_FALSE(Window(popup_)->isVisible());
    // A panel that is not a popup ignores Escape.
    ASSERT_EQ(DisplayPanel(main_), 0);
    Key(Find<QPushButton>(main_, "SFOGLIAY"), Qt::Key_Escape);
    EXPECT_EQ(events.size(), 1u);
    HidePanel(main_);
}

TEST_F(QtPanelTest, CallbackMayDiscardItsOwnPanel) {
    const int extra = LoadPanel(0, kResource, kPopupPanel);
    ASSERT_GT(extra, 0);
    onEvent = [](const Event& e) { DiscardPanel(e.panel); };
    ASSERT_EQ(DisplayPanel(extra), 0);
    Pump();
    Window(extra)->close();
    Pump();
    EXPECT_EQ(Window(extra), nullptr);
    EXPECT_LT(DisplayPanel(extra), 0);
}
