/*
 * Checks which of the two send buttons the panel shows and whether they can be pressed. The tests
 * put the typed code, the stored hash and the state of the firmware image into globals, call the
 * rule and read the buttons back from the panel. Visibility depends on the image kind and the
 * code, dimming on the loaded flag alone, and only EnableSendButtons deals with both. The last
 * test covers PostCommand, which hands a command to the worker through a single shared field.
 */
#include <cstring>
#include <string>

#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "app_panels_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

namespace {

using SendButtonRule = AppPanelsTest;

// Clearing the whole buffer first leaves no tail of a longer earlier code, and copying at most
// size minus one bytes keeps the last byte zero, so the text is terminated.
void SetTypedCode(const std::string& code) {
    std::memset(typedAccessCode, 0, sizeof typedAccessCode);
    std::strncpy(typedAccessCode, code.c_str(), sizeof typedAccessCode - 1);
}

TEST_F(SendButtonRule, StartsWithSendUpgradeShownAndBothSendButtonsDimmed) {
    EXPECT_TRUE(Visible(REPROG));
    EXPECT_FALSE(Visible(APPLCODE));
    EXPECT_TRUE(Dimmed(REPROG));
    EXPECT_TRUE(Dimmed(APPLCODE));
    EXPECT_TRUE(Dimmed(ABORT));
    EXPECT_FALSE(Visible(STATO));
    EXPECT_FALSE(Visible(P));
}

TEST_F(SendButtonRule, UnlocksOnlyForASegmentedImageAndTheExactCode) {
    struct Code {
        const char* name;
        std::string text;
        bool right;
    };
    // The near misses ask for an exact comparison: letter case counts and a trailing blank is not
    // trimmed.
    const Code codes[] = {
        {"right", kInstalledCode, true},
        {"wrong case", "qxw_vorpaxient", false},
        {"trailing blank", std::string(kInstalledCode) + " ", false},
        {"empty", "", false},
    };
    // Two kinds, four codes and two loaded states make 16 combinations; only the segmented kind
    // with the right code unlocks, so 2 of the 16 do, one for each loaded state.
    for (int kind : {kImageKindSegmented, kImageKindDirect}) {
        for (const Code& code : codes) {
            for (int loaded : {0, 1}) {
                SCOPED_TRACE(std::string("kind ") + std::to_string(kind) + ", code " + code.name + ", loaded " +
                             std::to_string(loaded));
                firmwareImage.kind = kind;
                firmwareImage.loaded = loaded;
                SetTypedCode(code.text);
                const bool unlocked = kind == kImageKindSegmented && code.right;

                EnableSendButtons();
                EXPECT_EQ(Visible(APPLCODE), unlocked);
                EXPECT_EQ(Visible(REPROG), !unlocked);
                EXPECT_EQ(Dimmed(REPROG), !loaded);
                EXPECT_EQ(Dimmed(APPLCODE), !loaded);

                // The rule alone swaps visibility and never touches the dimmed state, even when the
                // two buttons disagree about it.
                SetCtrlAttribute(rel, REPROG, ATTR_DIMMED, 1);
                SetCtrlAttribute(rel, APPLCODE, ATTR_DIMMED, 0);
                // Throws away the changes recorded so far, the two dimming calls above among them,
                // so the loop below sees only what ApplySendButtonRule does.
                TakeChanges();
                ApplySendButtonRule();
                for (const auto& change : TakeChanges())
                    EXPECT_NE(change.change, HeadlessEngine::Change::Dimmed) << "control " << change.control;
                EXPECT_EQ(Visible(APPLCODE), unlocked);
                EXPECT_EQ(Visible(REPROG), !unlocked);
                EXPECT_TRUE(Dimmed(REPROG));
                EXPECT_FALSE(Dimmed(APPLCODE));
            }
        }
    }
}

// The typed code stays the same throughout: replacing the stored hash must be enough to lock the
// button again, so the rule may not remember an earlier match.
TEST_F(SendButtonRule, FollowsAChangedStoredCode) {
    SetTypedCode(kInstalledCode);
    ApplySendButtonRule();
    ASSERT_TRUE(Visible(APPLCODE));

    const std::string other = CheapAccessCodeHash("another code");
    std::strcpy(settings.serviceAccessCode, other.c_str());
    ApplySendButtonRule();
    EXPECT_FALSE(Visible(APPLCODE));
    EXPECT_TRUE(Visible(REPROG));
}

// The empty typed code is the telling case: a plain comparison of two empty texts would match and
// unlock.
TEST_F(SendButtonRule, NeverUnlocksWithoutAStoredCode) {
    settings.serviceAccessCode[0] = 0;
    for (const char* code : {"", kInstalledCode}) {
        SetTypedCode(code);
        ApplySendButtonRule();
        EXPECT_FALSE(Visible(APPLCODE)) << "code '" << code << "'";
    }
}

// Zero means the field is free. While CMD_REPROG is pending, later posts are dropped and not
// queued: CMD_APPLCODE gets in only when it is posted again after the clearing.
TEST(PostCommandMailbox, KeepsAPendingCommandAndTakesTheNextOnceCleared) {
    upgradeState.command = 0;
    PostCommand(CMD_REPROG);
    EXPECT_EQ(upgradeState.command, CMD_REPROG);
    PostCommand(CMD_APPLCODE);
    PostCommand(CMD_REPROG);
    EXPECT_EQ(upgradeState.command, CMD_REPROG);

    upgradeState.command = 0;  // as the worker does at the end of an upgrade
    PostCommand(CMD_APPLCODE);
    EXPECT_EQ(upgradeState.command, CMD_APPLCODE);
    upgradeState.command = 0;
}

}  // namespace
