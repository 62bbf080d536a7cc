// What the window is told of an upgrade, from the transfer view's events to the verdict: the
// banner's tone and words, the rate beside the bar, the device line and its Change... button.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/firmware_file.h"
#include "app/message_fill.h"
#include "app/panel_ids.h"
#include "programs/window/transfer_watch.h"
#include "programs/window/window_additions.h"
#include "upgrade/firmware_image.h"
#include "window_core/recording_face.h"

namespace {

TransferOutcome Opened(FailureClass failure) {
    TransferOutcome o;
    o.opened = true;
    o.direct = true;
    o.failureClass = failure;
    o.imageLength = 2048;
    o.bytesSent = failure == FailureClass::None ? 2048 : 512;
    o.seconds = 65;
    return o;
}

TransferOutcome NotOpened(bool busy, const char* reason) {
    TransferOutcome o;
    o.deviceBusy = busy;
    o.failureClass = FailureClass::NotDelivered;
    o.failureReason = reason;
    return o;
}

// An upgrade under way as far as the close question can tell.
void SendHalfTheImage(RecordingFace& face) {
    upgradeState.command.store(CMD_REPROG);
    watched_transfer::Started({CMD_REPROG, true, 2048});
    watched_transfer::Phase(PHASE_SENDING);
    watched_transfer::Progress(0, 2048);
    face.RunPosted();
    ClockSleep(0.3);
    watched_transfer::Progress(1024, 2048);
    face.RunPosted();
}

TEST_F(WindowCoreTest, TheBannerRateAndDeviceLineFollowAnUpgradeToItsVerdict) {
    const struct {
        const char* name;
        TransferOutcome outcome;
        bool closeDuringIt;  // the operator closes the window and chooses to abort
        BannerTone tone;
        std::string banner;
        std::string deviceState;
        std::string deviceReason;
        bool changeUsable;
    } cases[] = {
        {"sent", Opened(FailureClass::None), false, BannerTone::Success,
         "Upgrade completed successfully: 2048 bytes sent in 1:05.", "ready", "", true},
        {"no reply", Opened(FailureClass::NoReply), false, BannerTone::Failure,
         std::string("Upgrade FAILED: ") + Message(M040), "ready", "", true},
        {"not opened", NotOpened(false, "permission denied on /dev/bus/usb/001/004"), false, BannerTone::Failure,
         "Upgrade FAILED: the device could not be opened.\npermission denied on /dev/bus/usb/001/004",
         "could not be opened", "permission denied on /dev/bus/usb/001/004", true},
        {"busy", NotOpened(true, "in use by another program"), false, BannerTone::Failure,
         "Upgrade FAILED: the device could not be opened.\nin use by another program",
         "busy: another program is using it", "in use by another program", true},
        // Closing: nothing but the closing stands, and the line keeps the device in use.
        {"closing", Opened(FailureClass::None), true, BannerTone::Working, "Closing after the transfer stops...",
         "in use by this upgrade", "", false},
    };
    relPanelHandle = 2;
    engine_.onConfirm = [](const std::string&, const std::string&) { return 1; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFace face;
        WindowAdditions additions(face, {"sim", nullptr, {}});
        EXPECT_EQ(face.bannerTone, BannerTone::Neutral);
        EXPECT_EQ(face.banner, Message(M046));
        EXPECT_EQ(face.deviceLine.state, "ready");

        SendHalfTheImage(face);
        EXPECT_EQ(face.bannerTone, BannerTone::Working);
        EXPECT_EQ(face.banner, Message(M049));
        EXPECT_NE(face.pace.find("KiB/s"), std::string::npos) << face.pace;
        EXPECT_NE(face.pace.find(" left"), std::string::npos) << face.pace;
        EXPECT_EQ(face.deviceLine.state, "in use by this upgrade");
        EXPECT_FALSE(face.changeUsable);

        if (c.closeDuringIt) {
            EXPECT_TRUE(additions.CloseAllowed(relPanelHandle));
        }
        upgradeState.command.store(0);
        watched_transfer::Ended(c.outcome);
        face.RunPosted();
        // A whole idle round of looks at the device: a device that could not be opened keeps
        // saying why while it stays as it was.
        for (int tick = 0; tick < 12; ++tick) additions.Tick();

        EXPECT_EQ(face.bannerTone, c.tone);
        EXPECT_EQ(face.banner, c.banner);
        EXPECT_EQ(face.pace, "");
        EXPECT_EQ(face.deviceLine.device, "sim");
        EXPECT_EQ(face.deviceLine.state, c.deviceState);
        EXPECT_EQ(face.deviceLine.reason, c.deviceReason);
        EXPECT_EQ(face.changeUsable, c.changeUsable);
        upgradeState.abortRequest.store(0);
    }
}

// The upgrade tells every frame with the bytes sent so far: the rate moves with them, and the
// window's thread gets a new one only when the percentage moves.
TEST_F(WindowCoreTest, EveryFrameMovesTheRateAndOnlyANewPercentageIsPosted) {
    relPanelHandle = 2;
    RecordingFace face;
    WindowAdditions additions(face, {"sim", nullptr, {}});
    watched_transfer::Started({CMD_REPROG, false, 9600});
    watched_transfer::Phase(PHASE_SENDING);
    face.RunPosted();
    watched_transfer::Progress(0, 9600);
    face.RunPosted();
    ClockSleep(0.3);
    // 100 frames of 96 bytes, each one percent of the image.
    size_t posted = 0;
    for (uint32_t sent = 96; sent <= 9600; sent += 96) {
        watched_transfer::Progress(sent, 9600);
        watched_transfer::Progress(sent, 9600);  // the same again: nothing new to show
        posted += face.posted.size();
        face.RunPosted();
        if (sent == 4800) {
            EXPECT_NE(face.pace.find("KiB/s"), std::string::npos) << face.pace;
        }
    }
    EXPECT_EQ(posted, 100u);
    watched_transfer::Ended(Opened(FailureClass::None));
    face.RunPosted();
}

TEST_F(WindowCoreTest, EventsArrivingWhenNoWindowShowsThemAreDropped) {
    // Before any window, and posted while one lived but run after it was gone.
    watched_transfer::Started({CMD_REPROG, true, 2048});
    auto face = std::make_unique<RecordingFace>();
    auto additions = std::make_unique<WindowAdditions>(*face, WindowAdditionsSetup{"sim", nullptr, {}});
    EXPECT_TRUE(face->posted.empty());
    watched_transfer::Started({CMD_REPROG, true, 2048});
    watched_transfer::Ended(Opened(FailureClass::None));
    ASSERT_EQ(face->posted.size(), 2u);
    additions.reset();
    const int toldBefore = face->told;
    face->RunPosted();
    EXPECT_EQ(face->told, toldBefore);
    watched_transfer::Phase(PHASE_SENDING);
    EXPECT_TRUE(face->posted.empty());
}

// While idle the banner says what to do next with what is loaded: the image's name once one is,
// "choose a file" again after a load that failed. A verdict stands until the next load, also
// when a load was made while the upgrade ran.
TEST_F(WindowCoreTest, TheIdleBannerNamesTheLoadedImage) {
    const std::string folder = ::testing::TempDir() + "zal_banner_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string good = folder + "/unit-v2.zal", empty = folder + "/empty.zal";
    std::ofstream(good, std::ios::binary) << "firmware";
    std::ofstream(empty, std::ios::binary).flush();
    relPanelHandle = 0;  // no panel to show the load on: only the banner is looked at
    const std::string named = FillMessage(Message(M082), {{"file", "unit-v2.zal"}});

    ASSERT_EQ(LoadFirmwareFile(empty.c_str()), FirmwareChoice::NotLoaded);
    RecordingFace face;
    WindowAdditions additions(face, {"sim", nullptr, {}});
    EXPECT_EQ(face.banner, Message(M046));

    ASSERT_EQ(LoadFirmwareFile(good.c_str()), FirmwareChoice::Loaded);  // Browse...
    additions.Tick();
    EXPECT_EQ(face.bannerTone, BannerTone::Neutral);
    EXPECT_EQ(face.banner, named);

    ASSERT_EQ(LoadFirmwareFile(empty.c_str()), FirmwareChoice::NotLoaded);
    additions.Tick();
    EXPECT_EQ(face.banner, Message(M046));

    watched_transfer::Started({CMD_REPROG, true, 8});
    face.RunPosted();
    ASSERT_EQ(LoadFirmwareFile(good.c_str()), FirmwareChoice::Loaded);  // while it runs
    watched_transfer::Ended(Opened(FailureClass::None));
    face.RunPosted();
    additions.Tick();
    EXPECT_EQ(face.bannerTone, BannerTone::Success) << face.banner;

    ASSERT_EQ(LoadFirmwareFile(good.c_str()), FirmwareChoice::Loaded);
    additions.Tick();
    EXPECT_EQ(face.bannerTone, BannerTone::Neutral);
    EXPECT_EQ(face.banner, named);

    // The file given at start: named at once, without waiting for a tick.
    RecordingFace started;
    ASSERT_EQ(LoadFirmwareFile(empty.c_str()), FirmwareChoice::NotLoaded);
    WindowAdditions atStart(started, {"sim", nullptr, {good}});
    atStart.LoadFileGiven();
    EXPECT_EQ(started.banner, named);

    firmwareImage.loaded = 0;
    std::filesystem::remove_all(folder);
}

// The history is written on the worker's thread; that it could not be is told on the window's.
TEST_F(WindowCoreTest, AHistoryThatCannotBeWrittenIsSaidInAPopup) {
    RecordingFace face;
    WindowAdditions additions(face, {"sim", nullptr, {}});
    const size_t before = engine_.Popups().size();
    watched_transfer::HistoryNotWritten("disk full");
    EXPECT_EQ(engine_.Popups().size(), before) << "the worker's thread waits for no popup";
    face.RunPosted();
    const auto popups = engine_.Popups();
    ASSERT_EQ(popups.size(), before + 1);
    EXPECT_EQ(popups.back().title, Message(M083));
    EXPECT_EQ(popups.back().text, FillMessage(Message(M084), {{"reason", "disk full"}}));
}

}  // namespace
