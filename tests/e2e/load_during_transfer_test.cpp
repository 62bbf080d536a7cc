// Browse... stays usable while a transfer runs. Whatever is loaded meanwhile, the send buttons stay
// dimmed until the transfer ends, and then come back only for an image that did load: a press for
// one that failed would "succeed" by sending nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/panel_ids.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

class LoadDuringTransfer : public DeviceFixture {
protected:
    LoadDuringTransfer() : DeviceFixture(20.0) {}

    void SetUp() override {
        DeviceFixture::SetUp();
        folder_ = std::filesystem::temp_directory_path() / ("zal-load-during-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        good_ = (folder_ / "next.zal").string();
        std::ofstream(good_, std::ios::binary) << std::string(300, 'x');
        ASSERT_GE(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, UpgradeWorker,
                                                static_cast<TransferView*>(&panel_), &worker_),
                  0);
    }
    void TearDown() override {
        upgradeState.stopRequest.store(1);
        WakeUpgradeWorker();
        CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, worker_, 0);
        CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, worker_);
        std::filesystem::remove_all(folder_);
        DeviceFixture::TearDown();
    }

    void PressBrowseFor(const std::string& path) {
        engine_.onFileSelect = [path](const std::string&, const std::string&, std::string& out) {
            out = path;
            return VAL_EXISTING_FILE_SELECTED;
        };
        engine_.Commit(relPanelHandle, SFOGLIAY);
        engine_.RunPosted();
    }
    void WaitUntilIdle() {
        while (upgradeState.command.load() != 0 || UpgradeWorkerBusy()) ProcessSystemEvents();
    }

    std::filesystem::path folder_;
    std::string good_;
    int worker_ = 0;
};

TEST_F(LoadDuringTransfer, SendButtonsFollowTheLoadedImageOnlyOnceTheTransferEnds) {
    struct Case {
        const char* name;
        bool goodFile;
        int dimmedAfter;
    };
    const Case cases[] = {{"failed load", false, 1}, {"good load", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device asks for the transfer only after a long while: the upgrade is still waiting
        // when the file is loaded.
        SimScenario slow;
        slow.requestDelay = 1000;
        UseDevice(slow);
        LoadImage(PatternBytes(1000), kImageKindDirect);
        engine_.Commit(relPanelHandle, REPROG);
        engine_.RunPosted();
        while (!UpgradeWorkerBusy()) ProcessSystemEvents();

        PressBrowseFor(c.goodFile ? good_ : (folder_ / "missing.zal").string());
        EXPECT_EQ(firmwareImage.loaded, c.goodFile ? 1 : 0);
        EXPECT_EQ(Control(REPROG).dimmed, 1) << "usable while the transfer runs";

        upgradeState.abortRequest.store(1);
        WaitUntilIdle();
        engine_.RunPosted();
        EXPECT_EQ(Control(REPROG).dimmed, c.dimmedAfter);
        EXPECT_EQ(Control(APPLCODE).dimmed, c.dimmedAfter);
        upgradeState.abortRequest.store(0);
    }
}

}  // namespace
