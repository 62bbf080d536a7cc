/*
 * Runs the program's entry point, AppMain, against a headless engine and checks its exit code, its
 * popups and the order of its shutdown. AppMain has a thread of its own while the test acts as the
 * operator through Commit and Close. The engine's observer copies what happens on the main panel
 * into fixture fields, guarded by a mutex and announced through a condition variable. A test calls
 * Start first, waits for the main panel where it needs the handle, and calls Finish to collect the
 * result. Small engine subclasses bring about the failures.
 */
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "app/firmware_file.h"
#include "app/panel_ids.h"
#include "app/settings.h"
#include "app/startup.h"
#include "platform/engine/headless_engine.h"
#include "platform/usb/usb_driver.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

using namespace std::chrono_literals;
// Far beyond anything these tests need, so a loaded machine never fails them; reached only
// when the program really hangs.
constexpr auto kPatience = 120s;

// Zero is the failing result of Init, not success; AppMain is expected to give up with -1.
class FailingInitEngine : public HeadlessEngine {
public:
    int Init(int, char**) override { return 0; }
};

// Refuses only the PASSWORD panel and loads the others normally, so the failure comes when the
// main panel is already loaded and has to be discarded.
class NoPasswordPanelEngine : public HeadlessEngine {
public:
    int LoadPanel(int parent, const char* file, int resourceId) override {
        return resourceId == PASSWORD ? -1 : HeadlessEngine::LoadPanel(parent, file, resourceId);
    }
};

// Runs AppMain on a thread of its own, as the program's main thread, and follows the main panel.
class AppMainTest : public ::testing::Test {
protected:
    // The upgrade state and the firmware image are globals that outlive a test. A stop request or
    // a command left by an earlier one would reach the new worker, so they are cleared before
    // AppMain runs.
    void SetUp() override {
        savedSettings = settings;
        settings.serviceAccessCode[0] = 0;
        upgradeState.command = 0;
        upgradeState.abortRequest = 0;
        upgradeState.stopRequest = 0;
        firmwareImage.kind = kImageKindSegmented;
        firmwareImage.loaded = 0;
        std::string pattern = ::testing::TempDir() + "zal_startup_XXXXXX";
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // The future is valid only if Start has run and Finish has not yet taken the result, so a
        // test that went through Finish does not wait here.
        if (running.valid()) running.wait_for(kPatience);
        SetEngine(nullptr);
        upgradeState.stopRequest = 0;
        upgradeState.command = 0;
        upgradeState.abortRequest = 0;
        firmwareImage.loaded = 0;
        settings = savedSettings;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The engine and its observer are in place before the thread starts, so the first panel shown
    // cannot be missed.
    void Start(HeadlessEngine& engine) {
        SetEngine(&engine);
        engine.SetObserver([this](const HeadlessEngine::ControlChange& change) { Observe(change); });
        // The async policy forces a real thread; with the default policy the call could be
        // deferred and would not run until get().
        running = std::async(std::launch::async, [] { return AppMain(0, nullptr); });
    }
    // The handle of the main panel once it is on show.
    int WaitForMainPanel() {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a panel shown before this call is noticed
        // too. On a timeout the test is marked as failed and the handle returned is 0.
        EXPECT_TRUE(seen.wait_for(lock, kPatience, [this] { return mainPanel != 0; }));
        return mainPanel;
    }
    // The flag is set once and not cleared during a test, so true means that ABORT has become
    // usable, not that it still is.
    bool WaitForAbortUsable() {
        std::unique_lock lock(mutex);
        return seen.wait_for(lock, kPatience, [this] { return abortUsable; });
    }
    // get() gives the result once and leaves the future invalid, so Finish may be called only once
    // for each Start.
    int Finish() {
        EXPECT_EQ(running.wait_for(kPatience), std::future_status::ready);
        return running.get();
    }
    std::string Log() {
        std::lock_guard lock(mutex);
        return log;
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    std::future<int> running;
    std::string folder;

private:
    // Runs on the program's side while the test's thread reads the same fields, hence the lock.
    void Observe(const HeadlessEngine::ControlChange& change) {
        std::lock_guard lock(mutex);
        using C = HeadlessEngine::Change;
        // RELPANEL is the first panel displayed.
        if (change.change == C::Shown && mainPanel == 0) mainPanel = change.panel;
        // Drops the changes of other panels, and also those made to the main panel before it is
        // first shown, because mainPanel is still 0 then. Dimming done while the panel is being
        // set up therefore does not count as ABORT becoming usable.
        if (change.panel != mainPanel) return;
        // Keeps a copy of the SERIAL text: a reset replaces it and an append adds to it, so Log()
        // can be read at any time without asking the engine.
        if (change.control == SERIAL && change.change == C::Reset) log = change.text;
        if (change.control == SERIAL && change.change == C::Append) log += change.text;
        if (change.control == ABORT && change.change == C::Dimmed && change.number == 0) abortUsable = true;
        seen.notify_all();
    }

    Settings savedSettings{};
    std::mutex mutex;
    std::condition_variable seen;
    int mainPanel = 0;
    bool abortUsable = false;
    std::string log;
};

TEST_F(AppMainTest, ClosingTheIdleWindowEndsWithZeroAndNoPopup) {
    HeadlessEngine engine;
    Start(engine);
    const int rel = WaitForMainPanel();
    ASSERT_GT(rel, 0);
    EXPECT_EQ(engine.PanelTitle(rel), WINDOW_TITLE);
    EXPECT_TRUE(engine.Control(rel, REPROG).visible);
    EXPECT_FALSE(engine.Control(rel, APPLCODE).visible);

    engine.Close(rel);
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(engine.Popups().empty());
    // The stop request is how the shutdown tells the worker to end; here it also shows that the
    // normal closing path was taken.
    EXPECT_EQ(upgradeState.stopRequest, 1);
    EXPECT_FALSE(engine.PanelLoaded(rel));
}

TEST_F(AppMainTest, StartupMessagesAreShownOnceTheWindowIsUp) {
    HeadlessEngine engine;
    // Added before AppMain runs, so the message has to be kept until there is a window to show it
    // over.
    AddStartupMessage("USB", "unknown device string");
    // Written on the program's thread and read only after Finish, whose get() puts the two in
    // order, so a plain bool is enough.
    bool shownAtPopup = false;
    engine.onMessage = [&](const std::string&, const std::string&) {
        shownAtPopup = engine.PanelShown(relPanelHandle);  // runs on the program's thread
    };
    Start(engine);
    engine.Close(WaitForMainPanel());
    EXPECT_EQ(Finish(), 0);
    const auto popups = engine.Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "USB");
    EXPECT_EQ(popups[0].text, "unknown device string");
    EXPECT_TRUE(shownAtPopup);
}

TEST_F(AppMainTest, EngineThatCannotStartEndsWithMinusOneAndNothingElse) {
    FailingInitEngine engine;
    Start(engine);
    EXPECT_EQ(Finish(), -1);
    EXPECT_TRUE(engine.Popups().empty());
    // The first panel loaded gets handle 1, so this says that no main panel is left behind.
    EXPECT_FALSE(engine.PanelLoaded(1));
    EXPECT_EQ(upgradeState.stopRequest, 0);
}

TEST_F(AppMainTest, PanelThatCannotBeLoadedIsReportedAndEndsWithMinusOne) {
    NoPasswordPanelEngine engine;
    Start(engine);
    EXPECT_EQ(Finish(), -1);
    const auto popups = engine.Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].kind, "message");
    EXPECT_EQ(popups[0].title, WINDOW_TITLE);
    EXPECT_FALSE(engine.PanelLoaded(1));     // the main panel, loaded first, is gone again
    EXPECT_EQ(upgradeState.stopRequest, 0);  // no loop was run, no worker started
}

// Once the loop has returned, the worker is let go behind the program's back, so the shutdown's
// wait for it finds no such function and fails.
class LostWorkerEngine : public HeadlessEngine {
public:
    explicit LostWorkerEngine(int workerId) : workerId_(workerId) {}
    int RunUserInterface() override {
        const int result = HeadlessEngine::RunUserInterface();
        upgradeState.stopRequest = 1;
        WakeUpgradeWorker();
        // The release is retried every millisecond until it returns 0, which gives the worker time
        // to see the stop request and end. The loop has no limit, so workerId_ must really be the
        // worker's id.
        while (CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, workerId_) != 0)
            std::this_thread::sleep_for(1ms);
        return result;
    }

private:
    int workerId_;
};

// Ends at once; the job is scheduled only for the id it is given.
int NoWork(void*) { return 0; }

TEST_F(AppMainTest, AFailedWaitAtShutdownIsSaidWhileTheWindowIsStillThere) {
    // Function ids are handed out in turn: the worker gets the one after this.
    int probe = 0;
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, NoWork, nullptr, &probe), 0);
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, probe, 0);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, probe);

    // If the probe got id 7, the worker is expected to get 8. This holds only while nothing else
    // schedules a pool function between the probe and the start of the worker.
    LostWorkerEngine engine(probe + 1);
    bool panelThereAtPopup = false;
    engine.onMessage = [&](const std::string&, const std::string&) {
        // Has to be asked during the popup, because the panels are gone once Finish returns. The
        // test for a positive handle also catches a relPanelHandle that was already reset.
        panelThereAtPopup = engine.PanelLoaded(relPanelHandle) && relPanelHandle > 0;
    };
    Start(engine);
    const int rel = WaitForMainPanel();
    engine.Close(rel);
    // The failed wait is reported to the operator but does not change the exit code.
    EXPECT_EQ(Finish(), 0);
    const auto popups = engine.Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "USB");
    EXPECT_EQ(popups[0].text, "Error in terminating thread.");
    EXPECT_TRUE(panelThereAtPopup) << "the popup came after the panels were discarded";
    EXPECT_FALSE(engine.PanelLoaded(rel));
}

TEST_F(AppMainTest, ClosingDuringAnUpgradeWaitsForItAndAbortStillWorks) {
    // A device that never asks for the transfer keeps the direct upgrade waiting (for a minute)
    // until the operator aborts it.
    std::string error;
    // The text after "sim:" is the path of a file that describes the simulated device; Silent = 1
    // makes it the one that never asks.
    ASSERT_EQ(UsbSelectDevice("sim:" + Write("silent.ini", "[DEVICE]\nSilent = 1\n"), &error), 0) << error;
    const std::string image = Write("image.zal", std::string(3000, '\x5a'));

    HeadlessEngine engine;
    // Takes the place of the file dialog: it fills in the path and reports that an existing file
    // was chosen.
    engine.onFileSelect = [&](const std::string&, const std::string&, std::string& path) {
        path = image;
        return VAL_EXISTING_FILE_SELECTED;
    };
    Start(engine);
    const int rel = WaitForMainPanel();
    // The image has to be picked before REPROG is used, since the send buttons stay dimmed while
    // no image is loaded.
    engine.Commit(rel, SFOGLIAY);
    engine.Commit(rel, REPROG);
    // Without this wait the close could arrive before the upgrade had begun, and the test would
    // see only an idle shutdown.
    ASSERT_TRUE(WaitForAbortUsable());

    engine.Close(rel);
    // The program's thread sets the request some time after Close, so it is polled, with a
    // deadline that turns a hang into a failure.
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         upgradeState.stopRequest == 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(upgradeState.stopRequest, 1);
    // A wait of zero only asks whether AppMain has ended; timeout is the wanted answer, as the
    // upgrade is still open.
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout) << "ended while an upgrade was running";
    EXPECT_EQ(Log().find("Reprogramming"), std::string::npos);

    engine.Commit(rel, ABORT);  // handled by the shutdown wait, which keeps events flowing
    EXPECT_EQ(Finish(), 0);
    EXPECT_NE(Log().find("Reprogramming FAILED!"), std::string::npos) << Log();
    // Both requests must be back at zero by the time AppMain returns, so the aborted upgrade
    // leaves nothing pending.
    EXPECT_EQ(upgradeState.command, 0);
    EXPECT_EQ(upgradeState.abortRequest, 0);
    // The selected device outlives the test, so the silent one is replaced by the plain simulated
    // device for the tests that follow.
    UsbSelectDevice("sim", &error);
}

}  // namespace
