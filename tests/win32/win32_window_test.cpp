// The Windows window end to end, as on Linux: the firmware file named on the command line loaded
// as Browse... loads it, Send Upgrade pressed, the banner's verdict in the message file's words and
// tone, the log's own closing text, the device line afterwards; closing during a transfer asks
// first; the access-code popup unlocks the application code.
#include "win32/win32_window_fixture.h"

#include "app/message_fill.h"
#include "app/message_tables.h"
#include "history/upgrade_history.h"
#include "support/window_verdicts.h"

namespace {

TEST_F(Win32WindowTest, TheVerdictSaysWhatHappenedInTheOperatorsWords) {
    for (const WindowVerdictCase& c : kWindowVerdictCases) {
        SCOPED_TRACE(c.name);
        enum { Send, Running, Done } stage = Send;
        std::string banner, log, deviceLine, fileField, sendLabel;
        BannerTone tone = BannerTone::Neutral;
        const int code = RunWindow(Device(c.scenario), true, [&] {
            switch (stage) {
            case Send:
                Await("Send Upgrade to become usable with the image from the command line");
                if (!Usable(REPROG)) return false;
                fileField = Text(TEXTFILEY);
                sendLabel = Text(REPROG);
                Press(REPROG);
                stage = Running;
                Await("the verdict in the banner and Send Upgrade usable again");
                return false;
            case Running:
                if (c.pressAbort && Usable(ABORT)) Press(ABORT);
                if (Tone() == BannerTone::Working || Tone() == BannerTone::Neutral || !Usable(REPROG)) return false;
                banner = Banner();
                tone = Tone();
                log = Log();
                deviceLine = WindowText(Added(Win32WindowFace::kDeviceTextId));
                stage = Done;
                return true;
            case Done: return false;
            }
            return false;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fileField, image_.string());
        EXPECT_EQ(sendLabel, "&Send Upgrade") << "the access key the Linux window has";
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

// A file named in any script is loaded from the command line, sent, and recorded in the history
// with its path once, as UTF-8.
TEST_F(Win32WindowTest, AFileNamedInAnyScriptIsRecordedOnceAsUtf8) {
    const std::string name = "Pr\u00fcfung \u00c4\u00d6\u00dc \u56fa\u4ef6.zal";
    const fs::path named = folder_ / fs::path(std::u8string(name.begin(), name.end()));
    fs::copy_file(image_, named);
    image_ = named;
    const std::u8string whole = named.u8string();
    const std::string path(whole.begin(), whole.end());
    const std::string history = (folder_ / "history.sqlite").string();
    _putenv_s("ZAL_HISTORY", history.c_str());
    bool pressed = false;
    std::string fileField;
    const int code = RunWindow(Device(""), true, [&] {
        if (!pressed) {
            Await("Send Upgrade to become usable with the image from the command line");
            if (!Usable(REPROG)) return false;
            fileField = Text(TEXTFILEY);
            Press(REPROG);
            pressed = true;
            Await("the verdict in the banner and Send Upgrade usable again");
            return false;
        }
        return Tone() != BannerTone::Working && Tone() != BannerTone::Neutral && Usable(REPROG);
    });
    _putenv_s("ZAL_HISTORY", "off");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fileField, path);
    std::vector<UpgradeRecord> rows;
    std::string error;
    ASSERT_TRUE(ReadLastUpgradeRecords(history, 5, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "ok");
    EXPECT_EQ(rows[0].imagePath, path);
    EXPECT_EQ(rows[0].imageLength, 40000);
}

TEST_F(Win32WindowTest, ClosingDuringATransferAsksFirst) {
    const struct Case {
        const char* name;
        const char* scenario;
        int answer;
    } cases[] = {
        // Yes: the silent device's 60 s wait is given up, and the program ends long before it.
        {"yes", "Silent = 1", IDYES},
        // No: the transfer goes on to its end, and the window stays until closed again.
        {"no", "LineTiming = 1", IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enum { Send, Close, Answer, AfterNo, Done } stage = Send;
        std::string question, title, verdictAfterNo;
        bool asked = false;
        const int code = RunWindow(Device(c.scenario), true, [&] {
            switch (stage) {
            case Send:
                Await("Send Upgrade to become usable");
                if (!Usable(REPROG)) return false;
                Press(REPROG);
                stage = Close;
                Await("Abort to become usable as the transfer runs");
                return false;
            case Close:
                if (!Usable(ABORT)) return false;
                stage = Answer;
                Await("the question the close box asks during a transfer");
                return true;  // the close box, while the transfer runs
            case Answer: {
                HWND box = StandardPopup();
                if (!box) return false;
                asked = true;
                question = PopupMessage(box);
                title = WindowText(box);
                PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(c.answer), 0);
                stage = AfterNo;
                Await("the transfer the close did not stop to succeed");
                return false;
            }
            case AfterNo:
                // Only "no" comes here with the window still up: wait for the verdict, then
                // close again, which is an ordinary close now.
                if (Tone() == BannerTone::Failure) {
                    ADD_FAILURE() << "the transfer failed: " << Banner();
                    stage = Done;
                    return true;
                }
                if (Tone() != BannerTone::Success) return false;
                verdictAfterNo = Banner();
                stage = Done;
                return true;
            case Done: return false;
            }
            return false;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(asked);
        EXPECT_EQ(question, Message(M053));
        EXPECT_EQ(title, Message(M054));
        if (c.answer == IDYES) {
            EXPECT_EQ(upgradeState.result.load(), 4);
            // Honoured: the abort, not the device's 60 s time-out, ended it (how long the popup
            // took to come up under Wine says nothing).
            EXPECT_EQ(upgradeState.abortHonoured.load(), 1);
        } else {
            EXPECT_EQ(upgradeState.result.load(), 0);
            EXPECT_EQ(Contains(verdictAfterNo, "40000 bytes sent"), "");
        }
    }
}

TEST_F(Win32WindowTest, TheAccessCodePopupUnlocksTheApplicationCodeForTheRightCodeOnly) {
    const struct Case {
        const char* name;
        const char* typed;
        bool unlocked;
    } cases[] = {
        {"right code", "QXW_vorpaxient", true},
        {"wrong case", "qxw_vorpaxient", false},
    };
    // The application code is changed with a segmented image.
    image_ = fs::current_path() / "samples" / "sample-segmented.chy";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enum { Open, Type, Closed, Done } stage = Open;
        bool popupModal = false, masked = false, applicationCodeShown = false, sendShown = true;
        RunWindow(Device(""), true, [&] {
            HWND popup = shell_->NativeEngine().PanelHandle(passwordPanelHandle);
            switch (stage) {
            case Open:
                Await("Options... to open the access-code popup");
                if (!Usable(OPTIONS)) return false;
                Press(OPTIONS);
                stage = Type;
                return false;
            case Type: {
                if (!popup || !IsWindowVisible(popup)) return false;
                HWND field = GetDlgItem(popup, Win32Engine::NativeControlId(STRING));
                popupModal = !IsWindowEnabled(Main());
                masked = (GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD) != 0;
                SetWindowTextW(field, Wide(c.typed).c_str());
                PostMessageW(GetDlgItem(popup, Win32Engine::NativeControlId(COMMANDBUTTON)), BM_CLICK, 0, 0);
                stage = Closed;
                Await("the popup to close after OK");
                return false;
            }
            case Closed:
                if (IsWindowVisible(popup) || !IsWindowEnabled(Main())) return false;
                applicationCodeShown = IsWindowVisible(Control(APPLCODE)) != 0;
                sendShown = IsWindowVisible(Control(REPROG)) != 0;
                stage = Done;
                return true;
            case Done: return false;
            }
            return false;
        });
        EXPECT_TRUE(popupModal) << "the main window waits while the popup is up";
        EXPECT_TRUE(masked);
        EXPECT_EQ(applicationCodeShown, c.unlocked);
        EXPECT_EQ(sendShown, !c.unlocked);
    }
}

// A file given with a long path: the banner names it and the file box shows its end, the file
// name, when the whole path does not fit.
TEST_F(Win32WindowTest, TheFileGivenIsNamedOnTheBannerAndTheFileBoxShowsItsName) {
    fs::path folder = folder_;
    for (int i = 0; i < 3; ++i) folder /= std::string(40, static_cast<char>('d' + i));
    fs::create_directories(folder);
    const fs::path given = folder / "unit-v2.zal";
    fs::copy_file(image_, given, fs::copy_options::overwrite_existing);
    image_ = given;
    std::string banner, fileField;
    int firstShown = -1, lastShown = -1;
    RunWindow(Device(""), true, [&] {
        Await("Send Upgrade to become usable with the image given");
        if (!Usable(REPROG)) return false;
        banner = Banner();
        fileField = Text(TEXTFILEY);
        HWND box = Control(TEXTFILEY);
        RECT inside = {};
        GetClientRect(box, &inside);
        const auto charAt = [box](int x, int y) {
            return static_cast<int>(LOWORD(SendMessageW(box, EM_CHARFROMPOS, 0, MAKELPARAM(x, y))));
        };
        firstShown = charAt(2, (inside.bottom - inside.top) / 2);
        lastShown = charAt(inside.right - 4, (inside.bottom - inside.top) / 2);
        return true;
    });
    EXPECT_EQ(Contains(banner, FillMessage(Message(M082), {{"file", "unit-v2.zal"}})), "");
    EXPECT_EQ(fileField, given.string());
    EXPECT_GT(firstShown, 0) << "the box shows the start of the path";
    EXPECT_GE(lastShown, static_cast<int>(fileField.size()) - 2) << "the file name is not in view";
}

// Its standard error goes nowhere: a history that cannot be written is said in a popup.
TEST_F(Win32WindowTest, AHistoryThatCannotBeWrittenIsSaidInAPopup) {
    const fs::path notOurs = folder_ / "notes.txt";
    std::ofstream(notOurs) << std::string(2048, 'n');
    _putenv_s("ZAL_HISTORY", notOurs.string().c_str());
    enum { Send, Running, Done } stage = Send;
    std::string title, text;
    RunWindow(Device(""), true, [&] {
        switch (stage) {
        case Send:
            Await("Send Upgrade to become usable");
            if (!Usable(REPROG)) return false;
            Press(REPROG);
            stage = Running;
            Await("the popup saying the history was not written");
            return false;
        case Running: {
            HWND box = StandardPopup();
            if (!box) return false;
            title = WindowText(box);
            text = PopupMessage(box);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            stage = Done;
            return false;
        }
        case Done: return !StandardPopup();
        }
        return false;
    });
    _putenv_s("ZAL_HISTORY", "off");
    EXPECT_EQ(title, Message(M083));
    EXPECT_EQ(Contains(text, FillMessage(Message(M084), {{"reason", ""}}).substr(0, 40)), "") << text;
}

}  // namespace
