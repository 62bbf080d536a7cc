// The ready-made templates agree with what the builders produce.
#include <gtest/gtest.h>

#include <cstring>

#include "support/bytes.h"
#include "upgrade/bus_frame.h"
#include "upgrade/wire_templates.h"

namespace {

Bytes AsBytes(const auto& array) { return Bytes(array.begin(), array.end()); }

TEST(WireTemplates, ReprogCommandFrameIsWhatTheBuilderWrites) {
    Bytes out(kBusFrameMaxSize);
    out.resize(BuildBusCommandFrame(BUSCMD_REPROG, 0, 0, 0, 0, UpgradeUnlockPattern.data(),
                                    static_cast<uint8_t>(UpgradeUnlockPattern.size()), out.data(), BusPreamble::None));
    EXPECT_EQ(out, AsBytes(ReprogCommandFrame));
    EXPECT_EQ(out.size(), 16u);
}

// The procedure patches the address bytes of a copy and sends it as it stands: the result must be
// the frame the builder makes for that destination, framing values in the address included.
TEST(WireTemplates, PatchedReprogCommandFrameStaysValid) {
    const std::pair<uint8_t, uint8_t> destinations[] = {{0x0D, 0x01}, {0x0D, 0xFF}, {0x10, 0x05}};
    for (const auto& [address1, address2] : destinations) {
        Bytes patched = AsBytes(ReprogCommandFrame);
        patched[kReprogFrameAddress1Index] = address1;
        patched[kReprogFrameAddress2Index] = address2;
        Bytes built(kBusFrameMaxSize);
        built.resize(BuildBusCommandFrame(BUSCMD_REPROG, address1, address2, 0, 0, UpgradeUnlockPattern.data(), 4,
                                          built.data(), BusPreamble::None));
        EXPECT_EQ(patched, built) << int(address1) << "/" << int(address2);
    }
}

TEST(WireTemplates, ApplCodePayloadCarriesThePatternAndRoomForTheAddress) {
    EXPECT_EQ(AsBytes(ApplCodePayloadTemplate), Cat({AsBytes(UpgradeUnlockPattern), Hex("0D 00 00 00")}));
    EXPECT_EQ(kApplcodePayloadAddress1Index, 4u);
    EXPECT_EQ(kApplcodePayloadAddress2Index, 5u);
    EXPECT_EQ(AsBytes(ZeroPreamble), Repeat(10, 0x00));
}

}  // namespace
