/*
 * Checks the headless engine from both sides: the free user-interface functions change panels and
 * controls, and the engine's own methods read back the state or play the operator. The fixture
 * registers a one-panel table, installs its engine as the current one and loads the panel before
 * each test, which is what lets the free functions reach that object. Operator actions are posted,
 * then run on the engine's thread by the loop, ProcessSystemEvents or RunPosted. The callbacks in
 * the table note their thread and count commits and closes in variables shared by all the tests,
 * so the fixture clears these each time.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/headless_engine.h"

namespace {

// These numbers are the first column of kControls and the ids the tests pass. They run from 1 to
// 6, so 99 serves as an unknown control.
enum { BUTTON = 1, FIELD, CAPTION, LOG, SLIDE, LED };

std::atomic<int> commits{0};
std::atomic<int> closes{0};
std::mutex callbackMutex;
// One entry per callback call, whatever the event; guarded by callbackMutex.
std::vector<std::thread::id> callbackThreads;

void NoteThread() {
    std::lock_guard lock(callbackMutex);
    callbackThreads.push_back(std::this_thread::get_id());
}
// Serves both BUTTON and FIELD, so a commit on either would raise the same counter.
int ButtonCb(int, int, int event, void*, int, int) {
    NoteThread();
    if (event == EVENT_COMMIT) ++commits;
    return 0;
}
int PanelCb(int, int, int event, void*, int, int) {
    NoteThread();
    if (event == EVENT_CLOSE) ++closes;
    return 0;
}

// The three numbers after the callback are dimmed, visible and maximum length: BUTTON starts
// dimmed, CAPTION hidden, and FIELD takes at most 4 bytes.
const ControlDef kControls[] = {
    {BUTTON, "BUTTON", ControlKind::CommandButton, "Press", ButtonCb, 1, 1, 0, 0, 0, 0, 10, 10},
    {FIELD, "FIELD", ControlKind::String, "Name", ButtonCb, 0, 1, 4, 1, 0, 0, 10, 10},
    {CAPTION, "CAPTION", ControlKind::TextMessage, "Caption", nullptr, 0, 0, 0, 0, 0, 0, 10, 10},
    {LOG, "LOG", ControlKind::TextBox, "", nullptr, 0, 1, 0, 0, 0, 0, 10, 10},
    {SLIDE, "SLIDE", ControlKind::SlideDisplay, "", nullptr, 0, 1, 0, 0, 0, 0, 10, 10},
    {LED, "LED", ControlKind::Led, "On", nullptr, 0, 1, 0, 0, 0, 0, 10, 10},
};
// The 7 is the id LoadPanel asks for. The closing 6 is the number of rows in kControls and must
// change with them.
const PanelDef kPanels[] = {{7, "TESTPANEL", "Test panel", PanelCb, 100, 100, kControls, 6}};
constexpr const char* kResource = "headless_test.uir";

class HeadlessEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table has to be registered before LoadPanel can find panel 7 under this resource
        // name.
        RegisterPanelResource(kResource, kPanels, 1);
        SetEngine(&engine);
        // Init reports success with a nonzero value, unlike the control functions, which return 0.
        ASSERT_NE(engine.Init(0, nullptr), 0);
        panel = engine.LoadPanel(0, kResource, 7);
        ASSERT_GT(panel, 0);
        commits = 0;
        closes = 0;
        std::lock_guard lock(callbackMutex);
        callbackThreads.clear();
    }
    // The engine is a member of the fixture and is destroyed after this, so the current-engine
    // pointer must be cleared first or it would dangle.
    void TearDown() override { SetEngine(nullptr); }

    HeadlessEngine engine;
    int panel = 0;
};

TEST_F(HeadlessEngineTest, PanelsStartAsTheirTableSays) {
    EXPECT_EQ(engine.PanelTitle(panel), "Test panel");
    EXPECT_FALSE(engine.PanelShown(panel));
    const auto button = engine.Control(panel, BUTTON);
    EXPECT_EQ(button.constant, "BUTTON");
    EXPECT_EQ(button.label, "Press");
    EXPECT_EQ(button.dimmed, 1);
    // For a text message the table's label column becomes the text, not the label.
    EXPECT_EQ(engine.Control(panel, CAPTION).text, "Caption");
    EXPECT_EQ(engine.Control(panel, CAPTION).visible, 0);
    EXPECT_EQ(engine.Control(panel, FIELD).maxLength, 4);
    EXPECT_EQ(engine.Control(panel, FIELD).text, "");
    // Neither a panel id absent from the table nor a resource name that was never registered gives
    // a handle.
    EXPECT_LT(engine.LoadPanel(0, kResource, 8), 0);
    EXPECT_LT(engine.LoadPanel(0, "other.uir", 7), 0);
    EXPECT_NE(engine.LoadPanel(0, kResource, 7), panel);  // each load is a panel of its own
}

TEST_F(HeadlessEngineTest, ValuesFollowTheKindOfControl) {
    // Setting a text box appends, while setting a caption or a string field replaces.
    EXPECT_EQ(SetCtrlVal(panel, LOG, "one "), 0);
    EXPECT_EQ(SetCtrlVal(panel, LOG, "two"), 0);
    EXPECT_EQ(engine.Control(panel, LOG).text, "one two");
    EXPECT_EQ(ResetTextBox(panel, LOG, "fresh"), 0);
    EXPECT_EQ(engine.Control(panel, LOG).text, "fresh");

    EXPECT_EQ(SetCtrlVal(panel, CAPTION, "new caption"), 0);
    EXPECT_EQ(SetCtrlVal(panel, CAPTION, "shorter"), 0);
    EXPECT_EQ(engine.Control(panel, CAPTION).text, "shorter");

    EXPECT_EQ(SetCtrlVal(panel, FIELD, "abcdefgh"), 0);
    EXPECT_EQ(engine.Control(panel, FIELD).text, "abcd");
    // The limit counts bytes: two letters and one two-byte character fill the 4, so the second is
    // dropped. Counted in characters, all four would have fitted.
    EXPECT_EQ(SetCtrlVal(panel, FIELD, "ab\xc3\xa9\xc3\xa9"), 0);  // no character split in two
    EXPECT_EQ(engine.Control(panel, FIELD).text, "ab\xc3\xa9");
    // Room for two bytes and the terminator, so the four-byte text comes back shortened to "ab"
    // and the call still succeeds.
    char buffer[3];
    EXPECT_EQ(GetCtrlVal(panel, FIELD, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "ab");

    EXPECT_EQ(SetCtrlVal(panel, SLIDE, 42), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, LED, ATTR_CTRL_VAL, 1), 0);
    EXPECT_EQ(engine.Control(panel, SLIDE).number, 42);
    EXPECT_EQ(engine.Control(panel, LED).number, 1);

    // A value of the wrong type for the kind of control is refused, not converted.
    EXPECT_LT(SetCtrlVal(panel, SLIDE, "text"), 0);
    EXPECT_LT(SetCtrlVal(panel, LOG, 3), 0);
    EXPECT_LT(ResetTextBox(panel, FIELD, "x"), 0);
    EXPECT_LT(GetCtrlVal(panel, SLIDE, buffer, sizeof buffer), 0);
}

TEST_F(HeadlessEngineTest, AttributesAndTheMaximumLength) {
    EXPECT_EQ(SetCtrlAttribute(panel, BUTTON, ATTR_DIMMED, 0), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, BUTTON, ATTR_VISIBLE, 0), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, BUTTON, ATTR_LABEL_TEXT, "Go"), 0);
    const auto button = engine.Control(panel, BUTTON);
    EXPECT_EQ(button.dimmed, 0);
    EXPECT_EQ(button.visible, 0);
    EXPECT_EQ(button.label, "Go");
    EXPECT_EQ(SetPanelAttribute(panel, ATTR_TITLE, "Title"), 0);
    EXPECT_EQ(engine.PanelTitle(panel), "Title");

    ASSERT_EQ(SetCtrlVal(panel, FIELD, "abcd"), 0);
    // Lowering the limit also trims the text already there, from "abcd" to "ab".
    EXPECT_EQ(SetCtrlAttribute(panel, FIELD, ATTR_MAX_ENTRY_LENGTH, 2), 0);
    EXPECT_EQ(engine.Control(panel, FIELD).text, "ab");
    EXPECT_LT(SetCtrlAttribute(panel, BUTTON, ATTR_MAX_ENTRY_LENGTH, 2), 0);
}

TEST_F(HeadlessEngineTest, UnknownPanelsAndControlsAreRefused) {
    char buffer[8];
    // The fixture has loaded one panel only, so this handle belongs to none.
    const int missing = panel + 100;
    EXPECT_LT(DisplayPanel(missing), 0);
    EXPECT_LT(HidePanel(missing), 0);
    EXPECT_LT(InstallPopup(missing), 0);
    EXPECT_LT(SetPanelAttribute(missing, ATTR_TITLE, "x"), 0);
    EXPECT_LT(SetCtrlVal(missing, LOG, "x"), 0);
    EXPECT_LT(SetCtrlVal(panel, 99, "x"), 0);
    EXPECT_LT(SetCtrlVal(panel, 99, 1), 0);
    EXPECT_LT(SetCtrlAttribute(panel, 99, ATTR_DIMMED, 1), 0);
    EXPECT_LT(SetCtrlAttribute(panel, BUTTON, 999, 1), 0);
    EXPECT_LT(SetCtrlAttribute(panel, BUTTON, ATTR_LABEL_TEXT, nullptr), 0);
    EXPECT_LT(GetCtrlVal(panel, 99, buffer, sizeof buffer), 0);
    EXPECT_LT(ResetTextBox(missing, LOG, "x"), 0);
    // These actions return nothing, so the counters are the only evidence. RunPosted comes before
    // the check because a posted callback could not have counted anything until then.
    engine.Commit(missing, BUTTON);
    engine.Close(missing);
    engine.Type(missing, FIELD, "x");
    engine.RunPosted();
    EXPECT_EQ(commits + closes, 0);
    // The handle dies with the first discard; a second discard and any later use of it fail.
    EXPECT_EQ(DiscardPanel(panel), 0);
    EXPECT_LT(DiscardPanel(panel), 0);
    EXPECT_LT(SetCtrlVal(panel, LOG, "x"), 0);
}

TEST_F(HeadlessEngineTest, PopupsAreRecordedAndAnsweredByTheirDefaults) {
    // Filled beforehand to show that a cancelled file selection empties the path.
    char path[MAX_PATHNAME_LEN + 1] = "stale";
    EXPECT_EQ(MessagePopup("T1", "M1"), 0);
    EXPECT_EQ(ConfirmPopup("T2", "M2"), 0);
    EXPECT_EQ(FileSelectPopup("", "", "*.chy", "T3", VAL_LOAD_BUTTON, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED);
    EXPECT_STREQ(path, "");
    const auto popups = engine.Popups();
    ASSERT_EQ(popups.size(), 3u);
    // Joining the three fields checks them in one comparison; for a file popup the recorded text
    // is the file pattern.
    EXPECT_EQ(popups[0].kind + popups[0].title + popups[0].text, "messageT1M1");
    EXPECT_EQ(popups[1].kind + popups[1].title + popups[1].text, "confirmT2M2");
    EXPECT_EQ(popups[2].kind + popups[2].title + popups[2].text, "fileT3*.chy");

    // With handlers set, their answers replace the defaults, and the chosen name is copied out to
    // the caller's path.
    engine.onConfirm = [](const std::string&, const std::string&) { return 1; };
    engine.onFileSelect = [](const std::string&, const std::string&, std::string& chosen) {
        chosen = "/tmp/image.zal";
        return VAL_EXISTING_FILE_SELECTED;
    };
    EXPECT_NE(ConfirmPopup("T", "M"), 0);
    EXPECT_EQ(FileSelectPopup("", "", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 1, path), VAL_EXISTING_FILE_SELECTED);
    EXPECT_STREQ(path, "/tmp/image.zal");
}

TEST_F(HeadlessEngineTest, OperatorActionsRunOnTheEngineThreadInsideTheLoop) {
    std::thread other([&] {
        engine.Commit(panel, BUTTON);
        engine.Type(panel, FIELD, "typed");
        engine.Close(panel);
        // Off the engine's thread these run nothing that was posted.
        engine.ProcessSystemEvents();
        engine.RunPosted();
        // Posted last, so the loop handles the commit, the typing and the close before it is told
        // to quit.
        engine.Post([] { QuitUserInterface(5); });
    });
    EXPECT_EQ(RunUserInterface(), 5);
    other.join();
    {
        std::lock_guard lock(callbackMutex);
        // Exactly two entries, one for the commit and one for the close, both on this thread.
        // Typing into FIELD calls no callback, although the control has one.
        EXPECT_EQ(callbackThreads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
    }
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(closes, 1);
    // Typed text obeys the maximum length too: "typed" is cut to 4 bytes.
    EXPECT_EQ(engine.Control(panel, FIELD).text, "type");
    EXPECT_EQ(engine.QuitCode(), 5);
    EXPECT_FALSE(engine.Quitting());  // the loop took the request

    engine.Commit(panel, BUTTON);
    engine.ProcessSystemEvents();  // the engine's thread: runs what was posted
    EXPECT_EQ(commits, 2);
}

TEST_F(HeadlessEngineTest, ObserverSeesEveryChangeInTheOrderMade) {
    std::string logSeen;
    std::vector<HeadlessEngine::Change> kinds;
    // Rebuilds the log from the notifications alone: a reset replaces the copy and an append
    // extends it. Nothing here locks logSeen, so the test relies on the engine calling the
    // observer for one change at a time.
    engine.SetObserver([&](const HeadlessEngine::ControlChange& change) {
        kinds.push_back(change.change);
        if (change.change == HeadlessEngine::Change::Append) logSeen += change.text;
        if (change.change == HeadlessEngine::Change::Reset) logSeen = change.text;
    });
    DisplayPanel(panel);
    ResetTextBox(panel, LOG, "start:");
    SetCtrlVal(panel, SLIDE, 10);
    SetCtrlAttribute(panel, SLIDE, ATTR_VISIBLE, 0);
    HidePanel(panel);
    using C = HeadlessEngine::Change;
    // Compared before the threads start, since each of their appends adds an entry as well.
    EXPECT_EQ(kinds, (std::vector<C>{C::Shown, C::Reset, C::Number, C::Visible, C::Hidden}));

    // Two threads appending at once: the observer's copy and the text box agree byte for byte.
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) SetCtrlVal(panel, LOG, "w");
    });
    for (int i = 0; i < 500; ++i) SetCtrlVal(panel, LOG, "m");
    worker.join();
    // The observer refers to local variables of this test, which end before the engine does.
    engine.SetObserver(nullptr);
    // The mix of the two letters differs from run to run, so the copy is compared with the text
    // box, and only the length is fixed: 6 + 500 + 500 = 1006.
    EXPECT_EQ(logSeen, engine.Control(panel, LOG).text);
    EXPECT_EQ(logSeen.size(), std::string("start:").size() + 1000);
}

TEST_F(HeadlessEngineTest, InstallPopupShowsThePanelAndReturns) {
    // The call returns with the panel still shown and does not wait for an answer; HidePanel takes
    // it down again.
    EXPECT_EQ(InstallPopup(panel), 0);
    EXPECT_TRUE(engine.PanelShown(panel));
    EXPECT_EQ(HidePanel(panel), 0);
    EXPECT_FALSE(engine.PanelShown(panel));
}

}  // namespace
