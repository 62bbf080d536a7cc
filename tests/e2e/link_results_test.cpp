// What the upgrade procedures make of each result the device link names: the open's results in both
// procedures, and a failed send in each variant of the segmented one, where a lost frame must stop
// every send after it and never pass for a delivered image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/segmented_image.h"
#include "link/device_link.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/segment_table.h"
#include "upgrade/upgrade_state.h"

namespace {

class LinkResultsTest : public DeviceFixture {
protected:
    LinkResultsTest() : DeviceFixture(20.0) {}

    static std::vector<uint8_t> SegmentedImage(uint8_t flags = 0) {
        auto image = PatternBytes(3000, 7);
        WriteSegmentTable(image, {{0, 1000, flags, 13, 1}, {2000, 1000, 0, 13, 4}});
        return image;
    }
    FailureClass Result() const { return static_cast<FailureClass>(upgradeState.result.load()); }
};

TEST_F(LinkResultsTest, EveryOpenResultButOpenedFailsEitherUpgradeAsNotDelivered) {
    SimScenario none;
    none.count = 0;
    SimScenario openRefused;
    openRefused.fail.push_back({SimOp::kOpen, 1});
    SimScenario purgeFails;  // opened, then closed again
    purgeFails.fail.push_back({SimOp::kPurge, 1});
    const struct {
        const char* name;
        SimScenario scenario;
        OpenResult open;
        bool openFailed;  // what tells a front end "nothing was found or opened"
    } cases[] = {
        {"no device listed", none, OpenResult::NotFound, true},
        {"the device would not open", openRefused, OpenResult::Failed, true},
        {"a step after the open failed", purgeFails, OpenResult::Failed, false},
        {"opened", SimScenario{}, OpenResult::Opened, false},
    };
    for (const bool direct : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (direct ? ", direct" : ", segmented"));
            const int mode = direct ? kDeviceModeDirect : kDeviceModeBus;
            UseDevice(c.scenario);
            ASSERT_EQ(OpenDevice(mode), c.open) << "the case gives the procedure this result";
            CloseDevice();

            UseDevice(c.scenario);
            LoadImage(direct ? PatternBytes(300) : SegmentedImage(), direct ? kImageKindDirect : kImageKindSegmented);
            RunUpgrade(CMD_REPROG);
            const bool opened = c.open == OpenResult::Opened;
            EXPECT_EQ(Result(), opened ? FailureClass::None : FailureClass::NotDelivered);
            EXPECT_EQ(deviceLink.openFailed, c.openFailed);
            EXPECT_EQ(Sim().CallCount(SimOp::kWrite) > 0, opened) << "nothing is sent to a device not opened";
            EXPECT_EQ(IsDeviceOpen(), 0);
        }
    }
}

// A send that failed leaves the link down: every later send of the run is not tried, none of them
// is taken for sent (a segment whose command frame was not tried starts no data phase), and the run
// fails however far the position got. The failing write's bytes still go out, as when the cable is
// pulled while they go, so a data frame among them may reach the device.
TEST_F(LinkResultsTest, AFailedSendEndsEverySendAfterItAndFailsTheSegmentedUpgrade) {
    const struct {
        const char* name;
        uint32_t type;
        uint8_t flags;           // of entry 0
        int failingWrite;        // the write whose status fails, from 1
        uint64_t writes;         // writes made in all: none after the failing one
        size_t dataFramesTaken;  // the failing one included
        long dataPhases;         // started after the pause behind a command frame
    } cases[] = {
        // The break's zero byte is write 1, the first command frame write 2; after the burst (1) and
        // the ready-made frame (2) the whole image's bus frames start at write 3.
        {"the first segment's command frame", FT_DEVICE_232R, 0, 2, 2, 0, 0},
        // Write 3 is the first data frame's zero byte: the second segment's frames are not tried.
        {"the first segment's first data frame", FT_DEVICE_232R, 0, 4, 4, 1, 1},
        {"the burst before the whole image as bus frames", kDeviceTypeNoPinConfiguration,
         kSegmentFlagUnsegmented | kSegmentFlagWholeAsBusFrames, 1, 1, 0, 0},
        {"the third bus frame of the whole image", kDeviceTypeNoPinConfiguration,
         kSegmentFlagUnsegmented | kSegmentFlagWholeAsBusFrames, 5, 5, 3, 1},
        {"the second boot frame", kDeviceTypeNoPinConfiguration, 0, 2, 2, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario s;
        s.type = c.type;
        UseDevice(s);
        Hooks().pulledAtWrite = c.failingWrite;
        LoadImage(SegmentedImage(c.flags), kImageKindSegmented);
        RunUpgrade(CMD_REPROG);
        EXPECT_EQ(Result(), FailureClass::NotDelivered);
        EXPECT_EQ(Sim().CallCount(SimOp::kWrite), c.writes);
        size_t taken = 0;
        for (const auto& f : Sim().BusFrames()) taken += f.ok && f.frame.isData;
        for (const auto& f : Sim().BootFrames()) taken += f.ok;
        EXPECT_EQ(taken, c.dataFramesTaken);
        EXPECT_EQ(std::count(recorder_.events.begin(), recorder_.events.end(), "note data-phase"), c.dataPhases);
        EXPECT_EQ(IsDeviceOpen(), 0);
    }
}

}  // namespace
