// The verdict in the operator's words for the outcomes an end-to-end run cannot easily reach
// (segmented images, pins left changed, a busy device), from the shipped English message file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "app/message_tables.h"
#include "app/message_fill.h"
#include "programs/window/verdict_text.h"
#include "upgrade/upgrade_state.h"

namespace {

// Builds transfer outcomes by hand and compares the sentence and the status word derived from each
// with the expected ones, so no device or window is involved. The fixture loads the English
// messages first, because the expected texts are put together from the same table through
// Message(). A separate test without the fixture checks how named values are filled into a message
// text.
class UpgradeVerdictTest : public ::testing::Test {
protected:
    // The language has to be set before the table is loaded, and the working directory before
    // both, since the message files are looked for there. A failed chdir ends the set-up, and the
    // test body is then not run.
    void SetUp() override {
        ASSERT_EQ(chdir(ZAL_BIN_DIR), 0);
        std::strcpy(languageTable.ids[0], "en");
        LoadMessageTable();
    }
};

// The base most cases start from: 2048 bytes in 65 s, which the success text shows as 1:05. Class
// 0 with no flag set is the successful outcome; a case then sets only the flags it is about.
TransferOutcome Opened(bool direct, int failureClass) {
    TransferOutcome o;
    o.opened = true;
    o.direct = direct;
    o.failureClass = static_cast<FailureClass>(failureClass);
    o.imageLength = 2048;
    o.seconds = 65;
    return o;
}

TEST_F(UpgradeVerdictTest, SaysWhichStageFailedOrWhatWasSent) {
    TransferOutcome segmentedShort = Opened(false, 3);
    TransferOutcome pinsLeft = Opened(true, 0);
    pinsLeft.pinsLeftChanged = true;
    TransferOutcome pinsNotApplied = Opened(true, 0);
    pinsNotApplied.pinsAwaitReplug = true;
    TransferOutcome pinsUnconfirmed = Opened(false, 0);
    pinsUnconfirmed.pinsUnconfirmed = true;
    // Two flags at once pin down which one speaks: pins left changed (M045) wins over not
    // confirmed (M068).
    TransferOutcome pinsUnconfirmedAndLeft = Opened(false, 0);
    pinsUnconfirmedAndLeft.pinsUnconfirmed = true;
    pinsUnconfirmedAndLeft.pinsLeftChanged = true;
    // A failure class outranks the pin flag: the text is M044, not M068.
    TransferOutcome pinsUnconfirmedShort = Opened(false, 3);
    pinsUnconfirmedShort.pinsUnconfirmed = true;
    // Class 3 alone gives M044, but an abort replaces it with the operator's own words.
    TransferOutcome abortedSegment = Opened(false, 3);
    abortedSegment.aborted = true;
    // Not made by Opened(), as the device was never opened; the reason follows the message on a
    // second line.
    TransferOutcome busy;
    busy.deviceBusy = true;
    busy.failureReason = "serial port /dev/ttyUSB0 is in use by another program";
    // Class 4 is told apart by the phase it failed in: sending gives M041, waiting gives M039.
    TransferOutcome refusedAfterRequest = Opened(true, 4);
    refusedAfterRequest.failedPhase = PHASE_SENDING;
    TransferOutcome neverAsked = Opened(true, 4);
    neverAsked.failedPhase = PHASE_WAITING;

    const struct {
        const char* name;
        TransferOutcome outcome;
        const char* status;
        std::string text;
    } cases[] = {
        {"sent", Opened(false, 0), "ok", "Upgrade completed successfully: 2048 bytes sent in 1:05."},
        {"segmented, not all sent", segmentedShort, "failed", std::string("Upgrade FAILED: ") + Message(M044)},
        {"sent, pins left changed", pinsLeft, "failed", std::string("Upgrade FAILED: ") + Message(M045)},
        {"sent, pins put back but their port reset failed", pinsNotApplied, "failed",
         std::string("Upgrade FAILED: ") + Message(M066)},
        {"sent, the pin change not confirmed", pinsUnconfirmed, "failed",
         std::string("Upgrade FAILED: ") + Message(M068)},
        {"sent, not confirmed and pins left changed", pinsUnconfirmedAndLeft, "failed",
         std::string("Upgrade FAILED: ") + Message(M045)},
        {"not all sent, not confirmed either", pinsUnconfirmedShort, "failed",
         std::string("Upgrade FAILED: ") + Message(M044)},
        {"aborted", abortedSegment, "failed", "Upgrade FAILED: aborted by the operator."},
        {"busy", busy, "no-device",
         std::string("Upgrade FAILED: ") + Message(M037) + "\nserial port /dev/ttyUSB0 is in use by another program"},
        {"refused", refusedAfterRequest, "failed", std::string("Upgrade FAILED: ") + Message(M041)},
        {"never asked", neverAsked, "failed", std::string("Upgrade FAILED: ") + Message(M039)},
        {"rate refused", Opened(true, 2), "failed", std::string("Upgrade FAILED: ") + Message(M038)},
        {"no reply", Opened(true, 5), "failed", std::string("Upgrade FAILED: ") + Message(M040)},
        {"end not confirmed", Opened(true, 6), "failed", std::string("Upgrade FAILED: ") + Message(M042)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerdictText(c.outcome), c.text) << c.name;
        EXPECT_STREQ(VerdictName(VerdictOf(c.outcome)), c.status) << c.name;
    }
}

TEST(FillMessage, PutsEachValueWhereTheTextNamesIt) {
    const struct {
        const char* text;
        const char* filled;
    } cases[] = {
        {"{rate}/s, {left} left", "1.5 KiB/s, 0:07 left"},
        {"mancano {left} ({rate}/s)", "mancano 0:07 (1.5 KiB/s)"},
        {"{unknown} {rate", "{unknown} {rate"},
        {"{left}{left}", "0:070:07"},
        {"", ""},
    };
    // A name without a value and a brace left unclosed stay as written, while a repeated name is
    // filled each time: {left}{left} becomes 0:070:07.
    for (const auto& c : cases)
        EXPECT_EQ(FillMessage(c.text, {{"rate", "1.5 KiB"}, {"left", "0:07"}}), c.filled) << c.text;
}

}  // namespace
