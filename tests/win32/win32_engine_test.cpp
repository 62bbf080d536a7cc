// The Win32 engine on its own panel table: control operations from the worker thread are applied
// on the window's thread in the order they were made, none lost, and the worker never waits for
// the window's thread; what the operator's controls answer reads back through the engine.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/engine/panel_def.h"
#include "platform/win32/win32_engine.h"

namespace {

constexpr int kLog = 1, kComment = 2, kPath = 3, kProgress = 4, kAbort = 5, kLamp = 6;
constexpr int kOps = 1000;

std::atomic<int> commits{0};
int Count(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ++commits;
    return 0;
}

// clang-format off
const ControlDef kControls[] = {
    {.id = kLog, .constant = "SERIAL", .kind = ControlKind::TextBox, .left = 10, .top = 120, .width = 300, .height = 100},
    {.id = kComment, .constant = "COMMENT", .kind = ControlKind::TextMessage, .left = 10, .top = 10, .width = 200, .height = 20},
    {.id = kPath, .constant = "TEXTFILEY", .kind = ControlKind::String, .maxLength = 8, .left = 10, .top = 40, .width = 200, .height = 24},
    {.id = kProgress, .constant = "STATO", .kind = ControlKind::SlideDisplay, .left = 10, .top = 80, .width = 200, .height = 20},
    {.id = kAbort, .constant = "ABORT", .kind = ControlKind::CommandButton, .label = "Abort", .callback = Count,
     .left = 220, .top = 40, .width = 80, .height = 28},
    {.id = kLamp, .constant = "LED", .kind = ControlKind::Led, .label = "Reading", .left = 220, .top = 80, .width = 20, .height = 20},
};
// clang-format on
const PanelDef kPanels[] = {{1, "MAIN", "Engine test", nullptr, 320, 240, kControls, 6}};

class Win32EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPanelResource("win32-engine-test.uir", kPanels, 1);
        SetEngine(&engine_);
        ASSERT_EQ(InitEngine(0, nullptr), 1);
        panel_ = LoadPanel(0, "win32-engine-test.uir", 1);
        ASSERT_GT(panel_, 0);
        ASSERT_EQ(DisplayPanel(panel_), 0);
    }
    void TearDown() override { SetEngine(nullptr); }

    std::string Value(int control) {
        char text[1 << 16] = {};
        EXPECT_EQ(GetCtrlVal(panel_, control, text, sizeof text), 0);
        return text;
    }
    HWND Native(int control) { return GetDlgItem(engine_.PanelHandle(panel_), Win32Engine::NativeControlId(control)); }
    void Pump() {
        for (int i = 0; i < 20; ++i) ProcessSystemEvents();
    }

    Win32Engine engine_;
    int panel_ = 0;
};

// What the worker does for step i: log it, show it in two places, one after the other, move the
// progress bar and toggle a button; halfway it starts the log afresh.
void WorkerStep(int panel, int i) {
    const std::string n = std::to_string(i);
    SetCtrlVal(panel, kLog, (n + ",").c_str());
    if (i == kOps / 2) ResetTextBox(panel, kLog, "reset:");
    SetCtrlVal(panel, kComment, n.c_str());
    SetCtrlVal(panel, kPath, n.c_str());
    SetCtrlVal(panel, kProgress, i % 101);
    SetCtrlAttribute(panel, kAbort, ATTR_DIMMED, i % 2);
}

TEST_F(Win32EngineTest, WorkerChangesArriveInOrderNoneLostWorkerNeverBlocked) {
    for (const bool pumping : {false, true}) {
        SCOPED_TRACE(pumping ? "the window's thread handling events meanwhile" : "the window's thread idle");
        ResetTextBox(panel_, kLog, "");
        SetCtrlVal(panel_, kComment, "");
        SetCtrlVal(panel_, kPath, "");
        std::atomic<bool> done{false};
        std::atomic<int> accepted{0};
        std::thread worker([&] {
            for (int i = 0; i < kOps; ++i) {
                WorkerStep(panel_, i);
                if (SetCtrlVal(panel_, 99, "x") >= 0) ++accepted;  // a wrong control is told at once
            }
            done = true;
        });
        if (!pumping) {
            // Nothing is applied until the window's thread handles its messages.
            worker.join();
            EXPECT_EQ(GetWindowTextLengthW(Native(kComment)), 0);
        } else {
            while (!done) {
                ProcessSystemEvents();
                // What the window's thread has applied so far is a prefix of what the worker did:
                // COMMENT is set before TEXTFILEY in each step.
                wchar_t c[16] = {}, p[16] = {};
                GetWindowTextW(Native(kComment), c, 16);
                GetWindowTextW(Native(kPath), p, 16);
                if (*p) {
                    ASSERT_TRUE(_wtoi(c) == _wtoi(p) || _wtoi(c) == _wtoi(p) + 1) << _wtoi(c) << " " << _wtoi(p);
                }
            }
            worker.join();
        }
        EXPECT_EQ(accepted, 0);
        Pump();
        std::string expected = "reset:";
        for (int i = kOps / 2 + 1; i < kOps; ++i) expected += std::to_string(i) + ",";
        EXPECT_EQ(Value(kLog), expected);
        EXPECT_EQ(Value(kComment), std::to_string(kOps - 1));
        EXPECT_EQ(Value(kPath), std::to_string(kOps - 1)) << "a value set in code is not cut at the field's limit";
        EXPECT_EQ(SendMessageW(Native(kProgress), PBM_GETPOS, 0, 0), (kOps - 1) % 101);
        EXPECT_EQ(IsWindowEnabled(Native(kAbort)), (kOps - 1) % 2 == 0);
    }
}

TEST_F(Win32EngineTest, AWorkerReadingAValueWaitsForTheWindowsThreadAndSeesItsOwnChanges) {
    std::string read;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SetCtrlVal(panel_, kComment, "set by the worker");
        char text[64] = {};
        GetCtrlVal(panel_, kComment, text, sizeof text);
        read = text;
        done = true;
    });
    while (!done) ProcessSystemEvents();
    worker.join();
    EXPECT_EQ(read, "set by the worker");
}

TEST_F(Win32EngineTest, TheOperatorsPressesReachTheCallbackOnlyWhileTheButtonIsUsable) {
    commits = 0;
    SendMessageW(Native(kAbort), BM_CLICK, 0, 0);
    SetCtrlAttribute(panel_, kAbort, ATTR_DIMMED, 1);
    SendMessageW(Native(kAbort), BM_CLICK, 0, 0);
    PostMessageW(engine_.PanelHandle(panel_), WM_COMMAND, MAKEWPARAM(Win32Engine::NativeControlId(kAbort), BN_CLICKED),
                 reinterpret_cast<LPARAM>(Native(kAbort)));
    Pump();
    EXPECT_EQ(commits, 1);
    // The lamp and the display read back as numbers, the log with plain line ends.
    SetCtrlVal(panel_, kLamp, 1);
    SetCtrlVal(panel_, kProgress, 140);
    SetCtrlVal(panel_, kLog, "a\r\nb\rc");
    EXPECT_EQ(Value(kLamp), "1");
    EXPECT_EQ(Value(kProgress), "100");
    EXPECT_EQ(Value(kLog), "a\nb\nc");
}

}  // namespace
