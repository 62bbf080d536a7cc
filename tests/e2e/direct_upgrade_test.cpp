// The direct upgrade end to end: what the simulated target received, the result class and the
// exact log text.
#include <gtest/gtest.h>

#include <string>

#include "app/panel_ids.h"
#include "link/device_link.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

namespace {

const std::string RULE(58, '-');
const std::string PROMPT = "Please Power Up the device. \n" + RULE + "\n";
const std::string SUCCESS = "\n" + RULE + "\nReprogramming ended correctly.\n";
const std::string FAILURE = "\n" + RULE + "\nReprogramming FAILED!\n";

class DirectUpgradeTest : public DeviceFixture {
protected:
    DirectUpgradeTest() : DeviceFixture(20.0) {}

    void Run(const std::vector<uint8_t>& image) {
        LoadImage(image, kImageKindDirect);
        RunUpgrade(CMD_REPROG);
    }
    // What every run leaves behind, whatever its outcome.
    void ExpectClosedAndButtonsBack() {
        EXPECT_EQ(IsDeviceOpen(), 0);
        EXPECT_FALSE(Sim().Chip().open);
        EXPECT_EQ(Sim().Chip().pins[2], 0);
        EXPECT_EQ(upgradeState.command.load(), 0);
        EXPECT_EQ(Control(ABORT).dimmed, 1);
        EXPECT_EQ(Control(REPROG).dimmed, 0);
        EXPECT_EQ(Control(APPLCODE).dimmed, 0);
        EXPECT_EQ(Control(STATO).visible, 0);
        EXPECT_EQ(Control(P).visible, 0);
    }
    static std::vector<uint8_t> PaddedTo128(std::vector<uint8_t> bytes) {
        bytes.resize((bytes.size() + 127) / 128 * 128, 0);
        return bytes;
    }
};

TEST_F(DirectUpgradeTest, CleanUpgradesSendEveryBlockPaddedWithZeros) {
    for (size_t length : {size_t{0}, size_t{129}, size_t{5000}}) {
        SCOPED_TRACE(length);
        UseDevice(SimScenario{});
        const auto image = PatternBytes(length, static_cast<uint32_t>(length));
        Run(image);
        EXPECT_EQ(upgradeState.result.load(), 0);
        const auto received = Sim().Xmodem();
        EXPECT_EQ(received.file, PaddedTo128(image));
        EXPECT_EQ(received.blocksAccepted, (length + 127) / 128);
        EXPECT_TRUE(received.eotSeen);
        EXPECT_EQ(Log(), PROMPT + "C" + "Upgrade OK\r\n" + SUCCESS);
        EXPECT_EQ(Sim().Chip().baud, 115200u);
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(DirectUpgradeTest, BlockNumbersWrapPast255) {
    const auto image = PatternBytes(300 * 128 + 5, 7);
    Run(image);
    EXPECT_EQ(upgradeState.result.load(), 0);
    EXPECT_EQ(Sim().Xmodem().blocksAccepted, 301u);
    EXPECT_EQ(Sim().Xmodem().file, PaddedTo128(image));
}

TEST_F(DirectUpgradeTest, ABlockIsSentAtMostTenTimes) {
    struct Case {
        uint32_t naks;
        int result;
        uint32_t sendings;
    };
    // Acknowledged at the tenth sending still fails: ten sendings are the limit, not ten NAKs.
    const Case cases[] = {{8, 0, 9}, {9, 4, 10}, {10, 4, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naks);
        SimScenario s;
        s.nakBlock = 2;
        s.nakCount = c.naks;
        UseDevice(s);
        Run(PatternBytes(3 * 128, 3));
        EXPECT_EQ(upgradeState.result.load(), c.result);
        const auto sendings = Sim().Xmodem().sendings;
        ASSERT_GE(sendings.size(), 2u);
        EXPECT_EQ(sendings[1], c.sendings);
        EXPECT_EQ(Log().substr(Log().size() - (c.result ? FAILURE : SUCCESS).size()), c.result ? FAILURE : SUCCESS);
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(DirectUpgradeTest, NoRequestWithinTheTimeoutFailsAfterThePrompt) {
    SimScenario s;
    s.silent = true;
    UseDevice(s);
    Run(PatternBytes(256));
    EXPECT_EQ(upgradeState.result.load(), 4);
    EXPECT_EQ(Log(), PROMPT + FAILURE);
    EXPECT_EQ(Sim().Xmodem().sendings.size(), 0u);
    ExpectClosedAndButtonsBack();
}

TEST_F(DirectUpgradeTest, TwoBytesInReplyToABlockFail) {
    Hooks().afterWrite = [this](int, const uint8_t*, uint32_t count) {
        if (count == 133) Sim().InjectReply({'!'}, 0);  // right behind the target's ACK
    };
    Run(PatternBytes(1000));
    EXPECT_EQ(upgradeState.result.load(), 5);
    EXPECT_EQ(Log(), PROMPT + "C" + "!" + FAILURE);
}

TEST_F(DirectUpgradeTest, AbortIsHonouredAtEachReplyWait) {
    SCOPED_TRACE("while waiting for the request");
    upgradeState.abortRequest.store(1);
    Run(PatternBytes(1000));
    EXPECT_EQ(upgradeState.result.load(), 4);
    EXPECT_EQ(upgradeState.abortRequest.load(), 0);
    ExpectClosedAndButtonsBack();
}

TEST_F(DirectUpgradeTest, AbortAfterABlockFailsTheUpgrade) {
    Hooks().afterWrite = [](int, const uint8_t*, uint32_t count) {
        if (count == 133) upgradeState.abortRequest.store(1);
    };
    Run(PatternBytes(1000));
    EXPECT_EQ(upgradeState.result.load(), 5);
    EXPECT_EQ(upgradeState.abortRequest.load(), 0);
    EXPECT_EQ(Sim().Xmodem().sendings.size(), 1u);
    ExpectClosedAndButtonsBack();
}

TEST_F(DirectUpgradeTest, AbortDuringTheDrainStillSucceeds) {
    SimScenario s;
    s.banner = "";
    UseDevice(s);
    // The closing output arrives after the EOT's ACK; the operator aborts while it is drained.
    Hooks().afterWrite = [this](int, const uint8_t* bytes, uint32_t count) {
        if (count == 1 && bytes[0] == 0x04) {
            Sim().InjectReply({'b', 'y', 'e'}, 0.5);
            upgradeState.abortRequest.store(0);
        }
    };
    engine_.SetObserver([](const HeadlessEngine::ControlChange& change) {
        if (change.control == STATO && change.change == HeadlessEngine::Change::Visible && change.number == 0)
            upgradeState.abortRequest.store(1);  // the display is hidden just before the drain
    });
    Run(PatternBytes(300));
    engine_.SetObserver(nullptr);
    EXPECT_EQ(upgradeState.result.load(), 0);
    EXPECT_EQ(upgradeState.abortRequest.load(), 0);
    EXPECT_EQ(Log(), PROMPT + "C" + SUCCESS) << "the drain ended before the closing output came";
}

// The device had answered the EOT (ACK, then its closing text, or the two together) before the
// operator's abort or a termination signal was looked at: the answer is read first, so the
// upgrade that went through is reported as it was, and the abort ends only the drain.
TEST_F(DirectUpgradeTest, AnAbortAfterTheEndOfTransmissionWasAnsweredStillSucceeds) {
    struct Case {
        const char* name;
        std::string banner;  // what the device sends with its ACK of the EOT
        std::string later;   // and what it sends 0.1 s afterwards
    };
    const Case cases[] = {
        {"a lone ACK, the closing text after it", "", "Upgrade OK\r\n"},
        {"the ACK and the closing text together", "Upgrade OK\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario s;
        s.banner = c.banner;
        UseDevice(s);
        Hooks().afterWrite = [this, &c](int, const uint8_t* bytes, uint32_t count) {
            if (count != 1 || bytes[0] != 0x04) return;
            if (!c.later.empty()) Sim().InjectReply({c.later.begin(), c.later.end()}, 0.1);
            upgradeState.abortRequest.store(1);  // the answer is in the queue already
        };
        Run(PatternBytes(300));
        EXPECT_EQ(upgradeState.result.load(), 0);
        EXPECT_EQ(upgradeState.abortRequest.load(), 0) << "taken by this run";
        ASSERT_TRUE(recorder_.outcome.has_value());
        EXPECT_EQ(VerdictOf(*recorder_.outcome), Verdict::Upgraded);
        EXPECT_EQ(Log(), PROMPT + "C" + c.banner + SUCCESS);
        ExpectClosedAndButtonsBack();
    }
}

// A reply read leaves an abort that came while a reply was arriving to the next step: the next
// block does not go out, and a run that ended at that reply takes the request with it.
TEST_F(DirectUpgradeTest, AnAbortThatCameWithAReplyIsHonouredByThisRun) {
    struct Case {
        const char* name;
        std::string request;  // what the device sends to ask for the image
        int result;
        size_t blocksSeen;
    };
    const Case cases[] = {
        {"with the request: no block goes out", "C", 5, 0},
        {"with a reply that fails the run", "CC", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScenario s;
        s.request = c.request;
        UseDevice(s);
        engine_.SetObserver([](const HeadlessEngine::ControlChange& change) {
            if (change.control == SERIAL && change.change == HeadlessEngine::Change::Append &&
                change.text.rfind("C", 0) == 0)
                upgradeState.abortRequest.store(1);
        });
        Hooks().afterWrite = nullptr;
        Run(PatternBytes(300));
        engine_.SetObserver(nullptr);
        EXPECT_EQ(upgradeState.result.load(), c.result);
        EXPECT_EQ(upgradeState.abortRequest.load(), 0) << "never left for the next upgrade";
        EXPECT_EQ(Sim().Xmodem().sendings.size(), c.blocksSeen);
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(DirectUpgradeTest, TextAfterANulByteReachesTheLog) {
    SimScenario s;
    s.banner = std::string("OK") + '\0' + " but FLASH VERIFY FAILED\r\n";
    UseDevice(s);
    Run(PatternBytes(300));
    EXPECT_EQ(upgradeState.result.load(), 0);
    EXPECT_EQ(Log(), PROMPT + "C" + "OK but FLASH VERIFY FAILED\r\n" + SUCCESS);
    EXPECT_EQ(recorder_.received, "COK but FLASH VERIFY FAILED\r\n");
}

TEST_F(DirectUpgradeTest, AFailedEndOfTransmissionSendFailsTheUpgrade) {
    SimScenario s;
    // Open: no writes. Three blocks then EOT: the fourth write fails.
    s.fail.push_back({SimOp::kWrite, 4});
    UseDevice(s);
    Run(PatternBytes(3 * 128));
    EXPECT_NE(upgradeState.result.load(), 0);
    EXPECT_FALSE(Sim().Xmodem().eotSeen);
    EXPECT_EQ(Log().substr(Log().size() - FAILURE.size()), FAILURE);
}

TEST_F(DirectUpgradeTest, UnavailableDeviceOrLineSpeedFailBeforeAnyExchange) {
    struct Case {
        const char* name;
        SimScenario scenario;
        int result;
    };
    SimScenario none;
    none.count = 0;
    SimScenario rate;
    rate.fail.push_back({SimOp::kSetBaudRate, 1});
    for (const auto& c : {Case{"no device", none, 3}, Case{"line speed", rate, 2}}) {
        SCOPED_TRACE(c.name);
        UseDevice(c.scenario);
        Run(PatternBytes(200));
        EXPECT_EQ(upgradeState.result.load(), c.result);
        EXPECT_EQ(Log(), PROMPT + FAILURE);
        ExpectClosedAndButtonsBack();
    }
}

TEST_F(DirectUpgradeTest, TheApplicationCodeCommandRunsTheOrdinaryDirectUpgrade) {
    LoadImage(PatternBytes(256), kImageKindDirect);
    RunUpgrade(CMD_APPLCODE);
    EXPECT_EQ(upgradeState.result.load(), 0);
    EXPECT_EQ(Sim().Xmodem().blocksAccepted, 2u);
}

}  // namespace
