// The record every front end makes of an upgrade that ran: its status, class, converter, start,
// image kind and command all come from the outcome.
#include <gtest/gtest.h>

#include <string>

#include "history/upgrade_record_of_outcome.h"
#include "upgrade/upgrade_state.h"

namespace {

// An outcome whose device was opened. Tests change single fields of it, so each case differs only
// in what it names.
TransferOutcome Opened(FailureClass failure) {
    TransferOutcome o;
    o.opened = true;
    o.failureClass = failure;
    o.converter = "A10K3XYZ";
    o.startedAt = 1700000000;  // 2023-11-14T22:13:20Z
    return o;
}

TEST(RecordOfOutcome, StatusAndClassFollowTheVerdict) {
    TransferOutcome noDevice;
    // Nothing sets opened here, and a class is given on purpose: the record must say no-device and
    // class 0 all the same.
    noDevice.failureClass = FailureClass::NotDelivered;
    TransferOutcome pinsLeft = Opened(FailureClass::None);
    // No failure class, yet the pins were left changed: the status must be failed while the class
    // stays 0, so status cannot be derived from the class alone.
    pinsLeft.pinsLeftChanged = true;
    const struct {
        const char* name;
        TransferOutcome outcome;
        std::string status;
        int failureClass;
    } cases[] = {
        {"upgraded", Opened(FailureClass::None), "ok", 0},
        {"refused", Opened(FailureClass::Refused), "failed", 4},
        {"pins left changed", pinsLeft, "failed", 0},
        {"no device: its class is not recorded", noDevice, "no-device", 0},
    };
    for (const auto& c : cases) {
        // A null image of length 0 is accepted, as when no image was read.
        const UpgradeRecord r = RecordOfOutcome(c.outcome, "zal-flash", "sim", "image.zal", nullptr, 0);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.failureClass, c.failureClass) << c.name;
        EXPECT_EQ(r.converter, c.outcome.converter) << c.name;
    }
}

TEST(RecordOfOutcome, StartKindAndCommandFromTheOutcomeTheRestAsNewUpgradeRecord) {
    const uint8_t bytes[] = {1, 2, 3};
    TransferOutcome o = Opened(FailureClass::None);
    o.direct = true;
    o.command = CMD_APPLCODE;
    const UpgradeRecord r = RecordOfOutcome(o, "zal-upgrade", "ftdi:A10K3XYZ", "image.zal", bytes, sizeof bytes);
    // Made directly from the same arguments, as the measure for the fields that RecordOfOutcome
    // should not alter. The start is left out of the comparison, since it must come from the
    // outcome.
    const UpgradeRecord made =
        NewUpgradeRecord("zal-upgrade", "ftdi:A10K3XYZ", "image.zal", bytes, sizeof bytes, true, true);
    EXPECT_EQ(r.startedAt, "2023-11-14T22:13:20Z");
    EXPECT_EQ(r.imageKind, made.imageKind);
    EXPECT_EQ(r.command, made.command);
    // A literal beside the comparison, so that both records being wrong alike would still show.
    EXPECT_EQ(r.command, "applcode");
    EXPECT_EQ(r.imagePath, made.imagePath);
    EXPECT_EQ(r.imageSha256, made.imageSha256);
    EXPECT_EQ(r.imageLength, 3);
    EXPECT_EQ(r.program, "zal-upgrade");
    EXPECT_EQ(r.device, "ftdi:A10K3XYZ");

    // The same outcome with both choices turned round, so neither kind nor command can be a
    // constant.
    o.direct = false;
    o.command = CMD_REPROG;
    const UpgradeRecord segmented = RecordOfOutcome(o, "zal-upgrade", "sim", "image.bin", nullptr, 0);
    EXPECT_EQ(segmented.imageKind, "segmented");
    EXPECT_EQ(segmented.command, "reprogram");
}

}  // namespace
