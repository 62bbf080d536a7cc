// Control operations from the worker thread: applied on the GUI thread in the order they were
// made, none lost, and the worker never waits for the GUI thread.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <string>
#include <thread>

#include "qt_fixture.h"

using namespace qt_test;

namespace {

constexpr int kOps = 10000;

enum class Gui { Idle, Pumping };

class CrossThreadTest : public QtPanelTest, public testing::WithParamInterface<Gui> {};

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

}  // namespace

TEST_P(CrossThreadTest, WorkerChangesArriveInOrderNoneLostWorkerNeverBlocked) {
    auto* comment = Find<QLabel>(main_, "COMMENT");
    auto* path = Find<QLineEdit>(main_, "TEXTFILEY");
    ASSERT_EQ(DisplayPanel(main_), 0);

    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread worker([&] {
        for (int i = 0; i < kOps; ++i) {
            WorkerStep(main_, i);
            if (SetCtrlVal(main_, 99, "x") >= 0) ++refused;  // a wrong control is told at once
        }
        done = true;
    });
    if (GetParam() == Gui::Idle) {
        // The GUI thread handles no events until the worker has finished all its changes.
        worker.join();
        EXPECT_EQ(comment->text(), "");
    } else {
        int passes = 0;
        while (!done) {
            ProcessSystemEvents();
            // Whatever the GUI thread has applied so far is a prefix of what the worker did:
            // COMMENT is set before TEXTFILEY in each step.
            if (++passes % 16 == 0 && !path->text().isEmpty()) {
                const int c = comment->text().toInt(), p = path->text().toInt();
                ASSERT_TRUE(c == p || c == p + 1) << c << " " << p;
            }
        }
        worker.join();
    }
    EXPECT_EQ(refused, 0);
    Pump();

    std::string expected = "reset:";
    for (int i = kOps / 2 + 1; i < kOps; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(Find<QPlainTextEdit>(main_, "SERIAL")->toPlainText().toStdString(), expected);
    EXPECT_EQ(comment->text().toInt(), kOps - 1);
    EXPECT_EQ(path->text().toInt(), kOps - 1);
    EXPECT_EQ(Find<QProgressBar>(main_, "STATO")->value(), (kOps - 1) % 101);
    EXPECT_EQ(Find<QPushButton>(main_, "ABORT")->isEnabled(), (kOps - 1) % 2 == 0);
    HidePanel(main_);
}

INSTANTIATE_TEST_SUITE_P(Gui, CrossThreadTest, testing::Values(Gui::Idle, Gui::Pumping),
                         [](const testing::TestParamInfo<Gui>& info) {
                             return info.param == Gui::Idle ? "Idle" : "Pumping";
                         });

TEST_F(QtPanelTest, GuiThreadChangeComesAfterTheWorkersEarlierOnes) {
    std::thread worker([&] {
        SetCtrlVal(main_, kLog, "worker ");
        SetCtrlAttribute(main_, kReprog, ATTR_DIMMED, 0);
    });
    worker.join();
    // No event was handled: the GUI thread's own operations apply what waits first.
    EXPECT_EQ(SetCtrlVal(main_, kLog, "gui"), 0);
    EXPECT_EQ(Find<QPlainTextEdit>(main_, "SERIAL")->toPlainText(), "worker gui");
    EXPECT_EQ(SetCtrlAttribute(main_, kReprog, ATTR_DIMMED, 1), 0);
    Pump();
    EXPECT_FALSE(Find<QPushButton>(main_, "REPROG")->isEnabled());
}

TEST_F(QtPanelTest, WorkerReadsWhatWasSetBeforeTheRead) {
    std::atomic<bool> done{false};
    std::string read;
    std::thread worker([&] {
        SetCtrlVal(popup_, kCode, "QXW_vorpaxient");
        char buffer[33] = "";
        if (GetCtrlVal(popup_, kCode, buffer, sizeof buffer) == 0) read = buffer;
        done = true;
    });
    while (!done) ProcessSystemEvents();
    worker.join();
    EXPECT_EQ(read, "QXW_vorpaxient");
}

TEST_F(QtPanelTest, WorkerMayDiscardAPanelWithChangesStillWaiting) {
    const int extra = LoadPanel(0, kResource, kMainPanel);
    ASSERT_GT(extra, 0);
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) SetCtrlVal(extra, kLog, "x");
        EXPECT_EQ(DiscardPanel(extra), 0);
        EXPECT_LT(SetCtrlVal(extra, kLog, "late"), 0);
    });
    worker.join();
    Pump();
    EXPECT_EQ(Window(extra), nullptr);
}
