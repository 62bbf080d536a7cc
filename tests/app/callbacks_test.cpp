/*
 * Checks what the panel callbacks do when the operator uses a control: opening and closing the
 * password panel, taking a typed code, swapping the REPROG and APPLCODE buttons, and posting
 * commands. A test acts through the fixture's helpers, then reads the controls, the popups or the
 * shared fields. The tests start no worker, so a posted command stays in upgradeState.command to
 * be read.
 */
#include <cstring>
#include <string>

#include "app/callbacks.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "app_panels_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

namespace {

// Puts recognisable texts into the message table, so a test can tell which row a dialog showed.
// The whole table is saved and put back, which also undoes the rows that a single test changes.
class Callbacks : public AppPanelsTest {
protected:
    void SetUp() override {
        AppPanelsTest::SetUp();
        savedMessages = messageTable;
        std::strcpy(messageTable.rows[14], "text M014");
        std::strcpy(messageTable.rows[15], "title M015");
    }
    void TearDown() override {
        messageTable = savedMessages;
        AppPanelsTest::TearDown();
    }

    // A segmented image loaded: both send buttons usable, REPROG shown.
    void LoadSegmentedImage() {
        firmwareImage.kind = kImageKindSegmented;
        firmwareImage.loaded = 1;
        EnableSendButtons();
    }
    // Options..., the code typed, then OK.
    void EnterCode(const std::string& code) {
        CommitNow(rel, OPTIONS);
        TypeNow(pw, STRING, code);
        CommitNow(pw, COMMANDBUTTON);
    }

    MessageTable savedMessages{};
};

TEST_F(Callbacks, OptionsShowsThePasswordPanelWithItsField) {
    ASSERT_FALSE(engine.PanelShown(pw));
    CommitNow(rel, OPTIONS);
    EXPECT_TRUE(engine.PanelShown(pw));
    EXPECT_EQ(engine.PanelTitle(pw), "Password");
    // This limit is what cuts a longer code in TypedCodeIsCutTo32Characters.
    EXPECT_EQ(engine.Control(pw, STRING).maxLength, 32);
    EXPECT_EQ(engine.Control(pw, STRING).text, "");
}

TEST_F(Callbacks, OkAndEnterTakeTheTypedCodeApplyTheRuleAndHide) {
    for (int control : {COMMANDBUTTON, STRING}) {
        SCOPED_TRACE(control == STRING ? "Enter in STRING" : "OK");
        // Both routes run in one test, so the code and the buttons are reset on each pass;
        // otherwise the second pass could succeed on what the first left behind.
        std::memset(typedAccessCode, 0, sizeof typedAccessCode);
        ApplySendButtonRule();
        CommitNow(rel, OPTIONS);
        TypeNow(pw, STRING, kInstalledCode);
        CommitNow(pw, control);
        EXPECT_STREQ(typedAccessCode, kInstalledCode);
        EXPECT_FALSE(engine.PanelShown(pw));
        EXPECT_TRUE(Visible(APPLCODE));
        EXPECT_FALSE(Visible(REPROG));
        // No image yet: the swap leaves both dimmed.
        EXPECT_TRUE(Dimmed(APPLCODE));
        EXPECT_TRUE(Dimmed(REPROG));
    }
}

TEST_F(Callbacks, TypedCodeIsCutTo32Characters) {
    // Eight characters over the field's limit, so the last eight must be lost.
    const std::string longCode(40, 'x');
    EnterCode(longCode);
    EXPECT_EQ(std::string(typedAccessCode), longCode.substr(0, 32));
}

TEST_F(Callbacks, CloseBoxKeepsThePreviousCodeThoughTheFieldWasEdited) {
    EnterCode(kInstalledCode);
    ASSERT_TRUE(Visible(APPLCODE));

    // Closing leaves the field and the accepted code different: the field reads "wrong", while
    // typedAccessCode and the visible APPLCODE button stay as OK left them.
    CommitNow(rel, OPTIONS);
    TypeNow(pw, STRING, "wrong");
    CloseNow(pw);
    EXPECT_FALSE(engine.PanelShown(pw));
    EXPECT_STREQ(typedAccessCode, kInstalledCode);
    EXPECT_TRUE(Visible(APPLCODE));
    EXPECT_EQ(engine.Control(pw, STRING).text, "wrong");  // the field keeps its text
}

TEST_F(Callbacks, WrongCodeLocksAgainWithoutAMessage) {
    EnterCode(kInstalledCode);
    // Differs from the installed code only in the case of its last letter. Entering it withdraws
    // what the earlier code unlocked.
    EnterCode("QXW_vorpaxienT");
    EXPECT_FALSE(Visible(APPLCODE));
    EXPECT_TRUE(Visible(REPROG));
    EXPECT_TRUE(engine.Popups().empty());
}

// A code typed against a setting that can match nothing is not the operator's mistake: the popup
// says what is wrong, and only then.
TEST_F(Callbacks, ASettingThatCanMatchNoCodeIsNamedAsSuch) {
    std::strcpy(messageTable.rows[21], "text M021");
    std::strcpy(messageTable.rows[64], "text M064");
    const struct Case {
        const char* name;
        // nullptr stands for the valid hash that SetUp stored, which the typed code does not
        // match.
        const char* stored;
        const char* popup;  // nullptr: none
    } cases[] = {
        {"none configured", "", "text M021"},
        {"not a hash", "plain-text-code", "text M064"},
        {"iterations beyond the bound", "pbkdf2-sha256$99999999$0011$00", "text M064"},
        {"a well-formed code that differs", nullptr, nullptr},
    };
    const std::string wellFormed = settings.serviceAccessCode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(settings.serviceAccessCode, c.stored ? c.stored : wellFormed.c_str());
        // Popups add up over the cases, so each case compares with the count just before its own
        // entry.
        const size_t before = engine.Popups().size();
        EnterCode("QXW_vorpaxienT");
        const auto popups = engine.Popups();
        if (c.popup == nullptr) {
            EXPECT_EQ(popups.size(), before);
        } else {
            ASSERT_EQ(popups.size(), before + 1);
            EXPECT_EQ(popups.back().text, c.popup);
        }
        EXPECT_FALSE(Visible(APPLCODE));
    }
    std::strcpy(settings.serviceAccessCode, wellFormed.c_str());
}

TEST_F(Callbacks, SendUpgradeDimsBothButtonsAndPostsReprogramming) {
    LoadSegmentedImage();
    CommitNow(rel, REPROG);
    EXPECT_TRUE(Dimmed(REPROG));
    EXPECT_TRUE(Dimmed(APPLCODE));
    EXPECT_EQ(upgradeState.command, CMD_REPROG);
    EXPECT_TRUE(engine.Popups().empty());
}

TEST_F(Callbacks, ApplicationCodePostsOnlyAfterConfirmation) {
    LoadSegmentedImage();
    EnterCode(kInstalledCode);
    ASSERT_TRUE(Visible(APPLCODE));

    std::string askedTitle, askedText;
    // The handler captures this by reference: setting it to 1 further down turns the refusal into
    // a yes without a new handler.
    int answer = 0;
    engine.onConfirm = [&](const std::string& title, const std::string& text) {
        askedTitle = title;
        askedText = text;
        return answer;
    };

    // Drops the changes made by loading the image and entering the code, so the check after
    // declining sees only what the press did.
    TakeChanges();
    CommitNow(rel, APPLCODE);
    EXPECT_EQ(askedTitle, "title M015");
    EXPECT_EQ(askedText, "text M014");
    EXPECT_EQ(upgradeState.command, 0);
    EXPECT_TRUE(TakeChanges().empty()) << "declining must leave every button as it was";

    answer = 1;
    CommitNow(rel, APPLCODE);
    EXPECT_EQ(upgradeState.command, CMD_APPLCODE);
    EXPECT_TRUE(Dimmed(REPROG));
    EXPECT_TRUE(Dimmed(APPLCODE));
}

TEST_F(Callbacks, PressWhileACommandIsPendingDimsButDoesNotReplaceIt) {
    LoadSegmentedImage();
    // A command is posted only while the field is 0, so the 41 already waiting stays and the 37 of
    // this press is dropped. The button dims all the same.
    upgradeState.command = CMD_APPLCODE;
    CommitNow(rel, REPROG);
    EXPECT_EQ(upgradeState.command, CMD_APPLCODE);
    EXPECT_TRUE(Dimmed(REPROG));
}

TEST_F(Callbacks, AbortOnlyRaisesTheRequest) {
    LoadSegmentedImage();
    upgradeState.command = CMD_REPROG;
    SetCtrlAttribute(rel, ABORT, ATTR_DIMMED, 0);  // as during a transfer
    TakeChanges();
    CommitNow(rel, ABORT);
    EXPECT_EQ(upgradeState.abortRequest, 1);
    // The press leaves the command alone, because clearing it is the worker's part.
    EXPECT_EQ(upgradeState.command, CMD_REPROG);
    EXPECT_TRUE(TakeChanges().empty());
}

TEST_F(Callbacks, ClosingTheMainPanelQuitsTheLoopWithZero) {
    CloseNow(rel);
    EXPECT_TRUE(engine.Quitting());
    EXPECT_EQ(engine.QuitCode(), 0);
    // Quitting ends the loop but does not unload the panel.
    EXPECT_TRUE(engine.PanelLoaded(rel));
}

TEST_F(Callbacks, EventsOtherThanTheirOwnAreIgnored) {
    LoadSegmentedImage();
    TakeChanges();
    const int otherEvent = 2;
    // The panel callbacks get a commit, an event that the control callbacks act on but that must
    // mean nothing to a panel.
    PanelResponse(rel, 0, EVENT_COMMIT, nullptr, 0, 0);
    PasswordCB(pw, 0, EVENT_COMMIT, nullptr, 0, 0);
    struct Press {
        CtrlCallbackPtr callback;
        int panel, control;
    };
    // The control callbacks are called directly, since the fixture's helpers offer no way to send
    // them a foreign event. Transmit is tried with two controls because it serves both sending and
    // aborting.
    for (const Press& press : {Press{OptionsCb, rel, OPTIONS}, Press{Transmit, rel, REPROG},
                               Press{Transmit, rel, ABORT}, Press{PasswordOk, pw, STRING}})
        press.callback(press.panel, press.control, otherEvent, nullptr, 0, 0);
    EXPECT_TRUE(TakeChanges().empty());
    EXPECT_FALSE(engine.Quitting());
    EXPECT_EQ(upgradeState.command, 0);
    EXPECT_EQ(upgradeState.abortRequest, 0);
}

}  // namespace
