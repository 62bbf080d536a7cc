// The log: a text box appended to without line breaks of its own, reset to a text, following its
// end.
#include <QPlainTextEdit>
#include <QScrollBar>

#include <string>
#include <vector>

#include "qt_fixture.h"

using namespace qt_test;

TEST_F(QtPanelTest, TextBoxAppendsWithoutLineBreaksAndResetReplaces) {
    auto* log = Find<QPlainTextEdit>(main_, "SERIAL");
    EXPECT_EQ(SetCtrlVal(main_, kLog, "Opening"), 0);
    EXPECT_EQ(SetCtrlVal(main_, kLog, " device\n"), 0);
    // Setting the value attribute appends just as SetCtrlVal does: "Opening device\n" stays and
    // "ok" follows it.
    EXPECT_EQ(SetCtrlAttribute(main_, kLog, ATTR_CTRL_VAL, "ok"), 0);
    EXPECT_EQ(log->toPlainText(), "Opening device\nok");

    EXPECT_EQ(ResetTextBox(main_, kLog, "Power the device up\n"), 0);
    EXPECT_EQ(log->toPlainText(), "Power the device up\n");
    // A number is appended as its decimal text, on the line that the "\n" before it opened.
    EXPECT_EQ(SetCtrlVal(main_, kLog, 7), 0);
    EXPECT_EQ(log->toPlainText(), "Power the device up\n7");
    EXPECT_EQ(ResetTextBox(main_, kLog, ""), 0);
    EXPECT_EQ(log->toPlainText(), "");
    // The operator cannot type into the log.
    EXPECT_TRUE(log->isReadOnly());
}

// Each case appends its pieces in turn and checks the final text. In "crlf split" the "\r" already
// gives the line break, so the "\n" opening the next piece must not add a second one. In the split
// UTF-8 cases the bytes form one character only once the last has arrived.
TEST_F(QtPanelTest, DeviceLineEndsAndCharactersSplitBetweenAppendsComeOutWhole) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        const char* shown;
    } cases[] = {
        {"crlf", {"a\r\nb"}, "a\nb"},
        {"crlf split", {"a\r", "\nb"}, "a\nb"},
        {"lone cr", {"a\rb\r"}, "a\nb\n"},
        {"two crlf", {"\r\n\r\n"}, "\n\n"},
        {"utf-8 split", {"caf\xC3", "\xA9!"}, "caf\xC3\xA9!"},
        {"utf-8 split thrice", {"\xE2", "\x82", "\xAC"}, "\xE2\x82\xAC"},
        {"invalid byte", {"a\xFFz"}, "a\xEF\xBF\xBDz"},
    };
    auto* log = Find<QPlainTextEdit>(main_, "SERIAL");
    for (const auto& c : cases) {
        // Starts each case from an empty box with no bytes pending from the case before.
        ASSERT_EQ(ResetTextBox(main_, kLog, ""), 0);
        for (const std::string& piece : c.pieces) ASSERT_EQ(SetCtrlVal(main_, kLog, piece.c_str()), 0);
        // toStdString yields UTF-8, so the comparison is byte for byte; the invalid 0xFF appears
        // as U+FFFD, the bytes EF BF BD.
        EXPECT_EQ(log->toPlainText().toStdString(), c.shown) << c.name;
    }
    // A reset forgets half a character and a pending "\r".
    ASSERT_EQ(SetCtrlVal(main_, kLog, "\xC3"), 0);
    ASSERT_EQ(ResetTextBox(main_, kLog, "x\r"), 0);
    // Had the "\r" of the earlier reset still been pending, this "\n" would be swallowed as its
    // second half and the box would show just "y".
    ASSERT_EQ(ResetTextBox(main_, kLog, "\ny"), 0);
    EXPECT_EQ(log->toPlainText(), "\ny");
}

TEST_F(QtPanelTest, TextBoxFollowsItsEnd) {
    // The panel is shown and pumped first so that the log has a laid-out viewport from which a
    // scroll range can follow.
    ASSERT_EQ(DisplayPanel(main_), 0);
    Pump();
    auto* log = Find<QPlainTextEdit>(main_, "SERIAL");
    for (int i = 0; i < 300; ++i) ASSERT_EQ(SetCtrlVal(main_, kLog, ("line " + std::to_string(i) + "\r\n").c_str()), 0);
    Pump();
    QScrollBar* bar = log->verticalScrollBar();
    // Without this check the next one could pass as 0 == 0 on a box that never needed to scroll.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Also when the text comes in one piece after a reset.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "row\n";
    ASSERT_EQ(ResetTextBox(main_, kLog, many.c_str()), 0);
    Pump();
    EXPECT_EQ(bar->value(), bar->maximum());
    HidePanel(main_);
}
