// Building panels from the resource table, and control and panel operations reaching the widgets.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>

#include "platform/qt/chip_picture.h"
#include "platform/qt/led_widget.h"
#include "platform/engine/panel_anchoring.h"
#include "platform/qt/shortcut_label.h"
#include "qt_fixture.h"

using namespace qt_test;

namespace {

// Compares the built widgets with the resource table that describes them, then works the panel
// functions and looks at the Qt widgets for the effect. HasKindOf ties a control kind to the
// widget class that must represent it. A call that succeeds returns 0 and a refused one a negative
// number, and the tests rely on that sign. Label conversion and anchoring are plain functions, so
// they are tested from tables without a panel; the last test then checks anchoring on a real
// window.
bool HasKindOf(QWidget* widget, ControlKind kind) {
    switch (kind) {
    // qobject_cast gives null for a widget of another class, and the returned pointer becomes the
    // bool, so a wrong class reads as false.
    case ControlKind::CommandButton: return qobject_cast<QPushButton*>(widget);
    case ControlKind::String: return qobject_cast<QLineEdit*>(widget);
    case ControlKind::TextMessage: return qobject_cast<QLabel*>(widget);
    case ControlKind::TextBox: return qobject_cast<QPlainTextEdit*>(widget);
    case ControlKind::SlideDisplay: return qobject_cast<QProgressBar*>(widget);
    case ControlKind::Led: return qobject_cast<LedWidget*>(widget);
    case ControlKind::Picture: return qobject_cast<ChipPicture*>(widget);
    // QLabel derives from QFrame, so without the second test a text label would pass as a
    // decoration.
    case ControlKind::Decoration: return qobject_cast<QFrame*>(widget) && !qobject_cast<QLabel*>(widget);
    }
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added later and not handled here; until then such a control fails the test.
    return false;
}

}  // namespace

TEST_F(QtPanelTest, EveryControlOfTheResourceIsBuiltAtItsPlaceInItsInitialState) {
    for (const PanelDef& def : kPanels) {
        // Any panel that is not the main one is taken to be the popup, so a third entry in kPanels
        // would need its own handle here.
        const int handle = def.resourceId == kMainPanel ? main_ : popup_;
        QWidget* window = Window(handle);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->windowTitle().toStdString(), def.title);
        EXPECT_EQ(window->size(), QSize(def.width, def.height));
        for (int i = 0; i < def.controlCount; ++i) {
            const ControlDef& c = def.controls[i];
            SCOPED_TRACE(c.constant);
            QWidget* widget = Find<QWidget>(handle, c.constant);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(HasKindOf(widget, c.kind));
            EXPECT_EQ(widget->geometry(), QRect(c.left, c.top, c.width, c.height));
            // isVisibleTo tells whether the control would show if its window did. This test
            // displays no panel, so isVisible would say nothing about the control's own state.
            EXPECT_EQ(widget->isVisibleTo(window), c.visible != 0);
            EXPECT_EQ(widget->isEnabled(), c.dimmed == 0);
        }
    }
    EXPECT_NE(main_, popup_);
    EXPECT_EQ(Find<QPushButton>(main_, "SFOGLIAY")->text(), "Browse...");
    EXPECT_EQ(Find<QLabel>(main_, "TEXTMSG")->text(), "Firmware to Send");
    // A caption is a separate QLabel, found under the control's constant with "_label" added.
    EXPECT_EQ(Find<QLabel>(popup_, "STRING_label")->text(), "Password");
    EXPECT_EQ(Find<QLabel>(main_, "READING_LED_label")->text(), "Reading");
    // Buttons read "Save & Go", not a shortcut G.
    EXPECT_EQ(Find<QPushButton>(main_, "APPLCODE")->text(), "CHANGE APPLICATION CODE && REPROGRAM");
}

TEST_F(QtPanelTest, StringControlTakesMaximumLengthAndMasking) {
    auto* code = Find<QLineEdit>(popup_, "STRING");
    auto* path = Find<QLineEdit>(main_, "TEXTFILEY");
    EXPECT_EQ(code->echoMode(), QLineEdit::Password);
    EXPECT_EQ(code->maxLength(), 32);
    EXPECT_EQ(path->echoMode(), QLineEdit::Normal);

    // Lowers the limit from 32 to 5, so the eight letters set next are cut to "abcde". The cut is
    // not an error: SetCtrlVal still returns 0.
    EXPECT_EQ(SetCtrlAttribute(popup_, kCode, ATTR_MAX_ENTRY_LENGTH, 5), 0);
    EXPECT_EQ(SetCtrlVal(popup_, kCode, "abcdefgh"), 0);
    EXPECT_EQ(code->text(), "abcde");
    char buffer[33];
    // Masking changes only what is drawn; reading gives the text itself.
    EXPECT_EQ(GetCtrlVal(popup_, kCode, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abcde");
}

TEST(ShortcutLabel, MarksTheKeyAndKeepsAmpersands) {
    const struct {
        const char* label;
        // The form for Qt, where one & marks the key and a literal & must be doubled: "A & B"
        // becomes "A && B". In "Tail__" no letter follows the underscores, so they stay as text.
        const char* shortcut;
        // The form for text that has no key: the marker is dropped and a single & stays single. A
        // null label gives an empty string in both forms.
        const char* plain;
    } cases[] = {
        {"__OK", "&OK", "OK"},          {"Abort __Now", "Abort &Now", "Abort Now"},
        {"A & B", "A && B", "A & B"},   {"__One __Two", "&One __Two", "One __Two"},  // a label has one key
        {"Tail__", "Tail__", "Tail__"}, {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutLabel(c.label).toStdString(), c.shortcut) << (c.label ? c.label : "null");
        EXPECT_EQ(PlainLabel(c.label).toStdString(), c.plain) << (c.label ? c.label : "null");
    }
}

TEST_F(QtPanelTest, DoubleUnderscoreGivesTheButtonItsAltKey) {
    auto* ok = Find<QPushButton>(popup_, "COMMANDBUTTON");
    EXPECT_EQ(ok->text(), "&OK");
    // QPushButton takes its shortcut from the & in its text, so this shows that the converted
    // label really yields Alt+O.
    EXPECT_EQ(ok->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
}

TEST_F(QtPanelTest, AttributesAndValuesReachTheWidgets) {
    // The cases run in order on the same panel and nothing is reset between them, so a new case
    // must not count on the initial state of a control that an earlier one changed.
    const struct Case {
        const char* name;
        // Performs the operation and returns its status, so that a refusal is told apart from a
        // change that was accepted but did not reach the widget.
        std::function<int(int panel)> act;
        // Looks at the widget itself, not at what the panel functions report. It gets the fixture
        // as an argument, as the lambdas capture nothing.
        std::function<bool(QtPanelTest&)> holds;
    } cases[] = {
        {"undim", [](int p) { return SetCtrlAttribute(p, kReprog, ATTR_DIMMED, 0); },
         [](QtPanelTest& t) { return t.Find<QPushButton>(t.main_, "REPROG")->isEnabled(); }},
        {"dim", [](int p) { return SetCtrlAttribute(p, kBrowse, ATTR_DIMMED, 1); },
         [](QtPanelTest& t) { return !t.Find<QPushButton>(t.main_, "SFOGLIAY")->isEnabled(); }},
        {"show", [](int p) { return SetCtrlAttribute(p, kProgress, ATTR_VISIBLE, 1); },
         [](QtPanelTest& t) { return t.Find<QProgressBar>(t.main_, "STATO")->isVisibleTo(t.Window(t.main_)); }},
        {"hide", [](int p) { return SetCtrlAttribute(p, kReprog, ATTR_VISIBLE, 0); },
         [](QtPanelTest& t) { return !t.Find<QPushButton>(t.main_, "REPROG")->isVisibleTo(t.Window(t.main_)); }},
        {"hide with caption", [](int p) { return SetCtrlAttribute(p, kLed, ATTR_VISIBLE, 0); },
         [](QtPanelTest& t) { return !t.Find<QLabel>(t.main_, "READING_LED_label")->isVisibleTo(t.Window(t.main_)); }},
        {"button label", [](int p) { return SetCtrlAttribute(p, kAbort, ATTR_LABEL_TEXT, "Stop __Now"); },
         [](QtPanelTest& t) { return t.Find<QPushButton>(t.main_, "ABORT")->text() == "Stop &Now"; }},
        {"slide label", [](int p) { return SetCtrlAttribute(p, kProgress, ATTR_LABEL_TEXT, "Progress"); },
         [](QtPanelTest& t) { return t.Find<QLabel>(t.main_, "STATO_label")->text() == "Progress"; }},
        {"string value", [](int p) { return SetCtrlVal(p, kPath, "/tmp/fw.chy"); },
         [](QtPanelTest& t) { return t.Find<QLineEdit>(t.main_, "TEXTFILEY")->text() == "/tmp/fw.chy"; }},
        {"value attribute", [](int p) { return SetCtrlAttribute(p, kComment, ATTR_CTRL_VAL, "Büro <b>"); },
         [](QtPanelTest& t) { return t.Find<QLabel>(t.main_, "COMMENT")->text() == QString::fromUtf8("Büro <b>"); }},
        {"number as text", [](int p) { return SetCtrlVal(p, kComment, 42); },
         [](QtPanelTest& t) { return t.Find<QLabel>(t.main_, "COMMENT")->text() == "42"; }},
        {"progress", [](int p) { return SetCtrlVal(p, kProgress, 37); },
         [](QtPanelTest& t) { return t.Find<QProgressBar>(t.main_, "STATO")->value() == 37; }},
        {"progress beyond 100", [](int p) { return SetCtrlAttribute(p, kProgress, ATTR_CTRL_VAL, 250); },
         [](QtPanelTest& t) { return t.Find<QProgressBar>(t.main_, "STATO")->value() == 100; }},
        {"led", [](int p) { return SetCtrlVal(p, kLed, 1); },
         [](QtPanelTest& t) { return t.Find<LedWidget>(t.main_, "READING_LED")->IsOn(); }},
        {"title",
         [](int p) { return SetPanelAttribute(p, ATTR_TITLE, "ZAL Firmware Upgrade Utility - v. " ZAL_VERSION); },
         [](QtPanelTest& t) {
             // Adjacent string literals are joined when compiled, so ZAL_VERSION has to be a
             // string literal macro here and in the case above.
             return t.Window(t.main_)->windowTitle() == "ZAL Firmware Upgrade Utility - v. " ZAL_VERSION;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.act(main_), 0) << c.name;
        EXPECT_TRUE(c.holds(*this)) << c.name;
    }
}

TEST_F(QtPanelTest, WrongHandlesControlsAndAttributesAreRefused) {
    // Shared by the reading cases, which capture it by reference. Its content is not checked, as
    // those calls must fail.
    char buffer[8];
    const struct {
        const char* name;
        std::function<int(int panel)> call;
    } cases[] = {
        {"unknown panel", [](int) { return SetCtrlVal(9999, kLog, "x"); }},
        {"unknown control", [](int p) { return SetCtrlVal(p, 99, "x"); }},
        {"panel id as control", [](int p) { return SetCtrlAttribute(p, 0, ATTR_DIMMED, 1); }},
        {"max length of a button", [](int p) { return SetCtrlAttribute(p, kBrowse, ATTR_MAX_ENTRY_LENGTH, 3); }},
        {"title of a control", [](int p) { return SetCtrlAttribute(p, kBrowse, ATTR_TITLE, "x"); }},
        {"dimmed given as text", [](int p) { return SetCtrlAttribute(p, kBrowse, ATTR_DIMMED, "1"); }},
        {"label given as number", [](int p) { return SetCtrlAttribute(p, kBrowse, ATTR_LABEL_TEXT, 1); }},
        {"text into a slide", [](int p) { return SetCtrlVal(p, kProgress, "50"); }},
        {"reset a string control", [](int p) { return ResetTextBox(p, kPath, "x"); }},
        {"panel attribute", [](int p) { return SetPanelAttribute(p, ATTR_DIMMED, "x"); }},
        {"read unknown control", [&](int p) { return GetCtrlVal(p, 99, buffer, sizeof buffer); }},
        {"read into nothing", [](int p) { return GetCtrlVal(p, kPath, nullptr, 8); }},
        {"read into no room", [&](int p) { return GetCtrlVal(p, kPath, buffer, 0); }},
        {"display unknown", [](int) { return DisplayPanel(9999); }},
        {"popup unknown", [](int) { return InstallPopup(-1); }},
        {"unknown resource id", [](int) { return LoadPanel(0, kResource, 77); }},
        {"unknown resource file", [](int) { return LoadPanel(0, "other.uir", kMainPanel); }},
        {"no resource file", [](int) { return LoadPanel(0, nullptr, kMainPanel); }},
        {"child panel", [](int p) { return LoadPanel(p, kResource, kPopupPanel); }},
    };
    // Only the sign is checked, so the particular error number may change. EXPECT rather than
    // ASSERT lets the remaining cases run after one fails.
    for (const auto& c : cases) EXPECT_LT(c.call(main_), 0) << c.name;

    // A panel of its own, so that discarding it leaves the fixture's two panels in place.
    const int discarded = LoadPanel(0, kResource, kPopupPanel);
    ASSERT_GT(discarded, 0);
    EXPECT_EQ(DiscardPanel(discarded), 0);
    // A discarded handle is refused like an unknown one, for changing a control as well as for a
    // second discard.
    EXPECT_LT(SetCtrlVal(discarded, kCode, "x"), 0);
    EXPECT_LT(DiscardPanel(discarded), 0);
    EXPECT_EQ(Window(discarded), nullptr);
}

TEST_F(QtPanelTest, ReadingCutsLongTextsWithoutSplittingACharacter) {
    const struct {
        const char* value;
        // Counts the terminating zero: "abc" just fits in 4, while "abcdef" is cut to three
        // letters. With room 3, after the a and the zero one byte is left for the two-byte é, so
        // the whole character is dropped. Room 1 gives an empty string, which still counts as
        // success.
        size_t room;
        const char* read;
    } cases[] = {
        {"abcdef", 4, "abc"},           {"abc", 4, "abc"}, {"a\xC3\xA9z", 3, "a"},  // é would need bytes 2 and 3
        {"a\xC3\xA9z", 4, "a\xC3\xA9"}, {"xyz", 1, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetCtrlVal(main_, kPath, c.value), 0);
        char buffer[16];
        // Fills the buffer with a mark, so that a byte written past the room shows. The largest
        // room is 4, so the index checked below stays inside the 16 bytes.
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(GetCtrlVal(main_, kPath, buffer, c.room), 0);
        EXPECT_STREQ(buffer, c.read) << c.value << " in " << c.room;
        EXPECT_EQ(buffer[c.room], '#');  // nothing beyond the room given
    }
}

TEST(PanelAnchoring, LogTakesTheSpareRoomAndOthersKeepTheirDistanceToTheEdges) {
    const PanelRect log{100, 100, 200, 100};  // centre lines x = 200, y = 150
    const struct {
        const char* name;
        PanelRect drawn;
        // True for a control that may move but not stretch, such as a button. It matters where a
        // control lies across the log's centre line: the field from 10 to 290 widens by 60 to 340,
        // while the button from 180 to 220 keeps its width and moves by half, from 180 to 210.
        bool keepsSize;
        // A control wholly past a centre line moves by the full growth: the button at left 250
        // goes to 310, and the one at top 260 goes to 290. The frame lies across both lines, so it
        // grows both ways, from 220 by 120 to 280 by 150.
        PanelRect expected;
    } cases[] = {
        {"the log itself", log, false, PanelRect{100, 100, 260, 130}},
        {"above and left", PanelRect{10, 10, 50, 20}, true, PanelRect{10, 10, 50, 20}},
        {"button at the right", PanelRect{250, 10, 40, 20}, true, PanelRect{310, 10, 40, 20}},
        {"field across the middle", PanelRect{10, 10, 280, 20}, false, PanelRect{10, 10, 340, 20}},
        {"button across the middle", PanelRect{180, 10, 40, 20}, true, PanelRect{210, 10, 40, 20}},
        {"below on the left", PanelRect{10, 260, 50, 20}, true, PanelRect{10, 290, 50, 20}},
        {"frame around the log", PanelRect{90, 90, 220, 120}, false, PanelRect{90, 90, 280, 150}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnchoredRect(c.drawn, c.keepsSize, log, 60, 30), c.expected) << c.name;  // 60 wider, 30 taller
    // With less room than drawn nothing moves: left stays 250 and does not become 245.
    EXPECT_EQ(AnchoredRect(PanelRect{250, 10, 40, 20}, true, log, -5, -5), (PanelRect{250, 10, 40, 20}));
}

TEST_F(QtPanelTest, GrowingTheWindowGrowsTheLog) {
    ASSERT_EQ(DisplayPanel(main_), 0);
    QWidget* window = Window(main_);
    window->resize(kPanels[0].width + 100, kPanels[0].height + 80);
    // Lets the resize be handled before the geometry is read.
    Pump();
    EXPECT_EQ(Find<QPlainTextEdit>(main_, "SERIAL")->geometry(), QRect(16, 200, 608 + 100, 264 + 80));
    // The log is drawn from x = 16 with width 608, so its centre line is x = 320. This button
    // starts at 528, to the right of it, and moves by the full 100.
    EXPECT_EQ(Find<QPushButton>(main_, "SFOGLIAY")->geometry(), QRect(528 + 100, 36, 96, 28));
    // Ends at 28 + 290 = 318, just left of the centre line at 320, so it stays where it was drawn.
    // Widening it by a few pixels would make it move.
    EXPECT_EQ(Find<QPushButton>(main_, "REPROG")->geometry(), QRect(28, 108, 290, 32));
    // The drawn size is the smallest allowed, so the operator cannot shrink the window until the
    // controls overlap.
    EXPECT_EQ(window->minimumSize(), QSize(kPanels[0].width, kPanels[0].height));
    // A panel without a log has nothing to give the room to.
    EXPECT_EQ(Window(popup_)->maximumSize(), QSize(kPanels[1].width, kPanels[1].height));
    HidePanel(main_);
}
