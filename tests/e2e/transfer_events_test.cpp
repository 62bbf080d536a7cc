// What a running upgrade tells its view, in order, for each kind of run: a front end that follows
// only these events sees the same steps the panels show, and an outcome that agrees with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel_ids.h"
#include "e2e/segmented_image.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

namespace {

using Events = std::vector<std::string>;

struct EventCase {
    const char* name;
    bool direct;
    std::string request;  // direct: what the device sends to ask for the image
    bool damagedTable;    // segmented: the only segment's sum does not match
    Events expected;      // every event but progress and received text
    Verdict verdict;
    FailureClass failureClass;
    int failedPhase;
    uint32_t bytesSent;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class TransferEventsTest : public DeviceFixture, public ::testing::WithParamInterface<EventCase> {
protected:
    TransferEventsTest() : DeviceFixture(20.0) {}
};

constexpr uint32_t kLength = 2000;

TEST_P(TransferEventsTest, TellsTheStepsInOrderAndAnOutcomeThatAgrees) {
    const EventCase& c = GetParam();
    SimScenario scenario;
    scenario.request = c.request;
    UseDevice(scenario);
    auto image = PatternBytes(kLength, 3);
    if (!c.direct) WriteSegmentTable(image, {{0, kLength, 0, 13, 1, c.damagedTable}});
    LoadImage(image, c.direct ? kImageKindDirect : kImageKindSegmented);
    RunUpgrade(CMD_REPROG);

    Events events;
    for (const std::string& e : recorder_.events) events.push_back(e);
    EXPECT_EQ(events, c.expected);
    ASSERT_TRUE(recorder_.outcome.has_value());
    const TransferOutcome& o = *recorder_.outcome;
    EXPECT_EQ(VerdictOf(o), c.verdict);
    EXPECT_EQ(o.failureClass, c.failureClass);
    EXPECT_EQ(static_cast<int>(o.failureClass), upgradeState.result.load()) << "the run's own record agrees";
    EXPECT_EQ(o.failedPhase, c.failedPhase);
    EXPECT_EQ(o.bytesSent, c.bytesSent);
    EXPECT_EQ(o.imageLength, kLength);
    EXPECT_EQ(o.direct, c.direct);
    if (c.verdict == Verdict::Upgraded) {
        EXPECT_GT(recorder_.progressEvents, 0);
        EXPECT_EQ(recorder_.lastTotal, kLength);
        EXPECT_LE(recorder_.lastOverall, o.bytesSent);
    }
    // The panels showed the same log the view was told, word for word.
    EXPECT_NE(Log().find(recorder_.received), std::string::npos);
}

const Events kDirectStart = {"started direct", "abort usable",  "send dimmed",
                             "log power-up",   "display shown", "phase waiting"};
const Events kEnd = {"abort dimmed", "send usable"};

Events Join(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TransferEventsTest,
    // clang-format off
    ::testing::Values(
        EventCase{"DirectUpgraded", true, "C", false,
                  Join({kDirectStart, {"phase sending", "display hidden", "phase draining", "note direct-succeeded"},
                        kEnd, {"ended"}}),
                  Verdict::Upgraded, FailureClass::None, PHASE_IDLE, kLength},
        EventCase{"DirectNeverAsked", true, "X", false,
                  Join({kDirectStart, {"display hidden", "note direct-failed"}, kEnd, {"ended"}}),
                  Verdict::Failed, FailureClass::Refused, PHASE_WAITING, 0},
        EventCase{"SegmentedUpgraded", false, "C", false,
                  Join({{"started segmented", "phase sending", "abort usable", "display shown", "log segmented-heading",
                         "phase pause", "phase sending", "note data-phase", "display hidden", "display hidden"},
                        kEnd, {"note segments-sent", "ended"}}),
                  Verdict::Upgraded, FailureClass::None, PHASE_IDLE, kLength},
        EventCase{"SegmentedDamagedTable", false, "C", true,
                  Join({{"started segmented", "phase sending", "abort usable", "display shown", "log segmented-heading",
                         "note damaged-sum", "display hidden"},
                        kEnd, {"note segmented-failed", "ended"}}),
                  Verdict::Failed, FailureClass::NotDelivered, PHASE_SENDING, 0}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// The transfer's controls on the panel, each change as "CONTROL what value", in the order made.
class PanelStepsTest : public DeviceFixture {
protected:
    PanelStepsTest() : DeviceFixture(20.0) {}

    Events Steps(const std::vector<uint8_t>& image, int kind, uint32_t deviceType) {
        SimScenario scenario;
        scenario.type = deviceType;
        UseDevice(scenario);
        LoadImage(image, kind);
        Events steps;
        engine_.SetObserver([&steps](const HeadlessEngine::ControlChange& c) {
            const char* name = c.control == STATO      ? "STATO"
                               : c.control == P        ? "P"
                               : c.control == SERIAL   ? "SERIAL"
                               : c.control == ABORT    ? "ABORT"
                               : c.control == REPROG   ? "REPROG"
                               : c.control == APPLCODE ? "APPLCODE"
                                                       : nullptr;
            if (name == nullptr || c.panel != relPanelHandle) return;
            using Change = HeadlessEngine::Change;
            const std::string control = name;
            switch (c.change) {
            case Change::Dimmed: steps.push_back(control + (c.number ? " dim" : " undim")); break;
            case Change::Visible: steps.push_back(control + (c.number ? " show" : " hide")); break;
            case Change::Label: steps.push_back(control + " label \"" + c.text + "\""); break;
            case Change::Number: steps.push_back(control + " = " + std::to_string(c.number)); break;
            case Change::Reset: steps.push_back(control + " reset"); break;
            case Change::Append: steps.push_back(control + " append"); break;
            default: break;
            }
        });
        RunUpgrade(CMD_REPROG);
        engine_.SetObserver(nullptr);
        EXPECT_EQ(upgradeState.result.load(), 0) << Log();
        return steps;
    }
};

// Each variant makes its panel operations in the order its procedure's steps give them, so a
// change of the code cannot move one (the log reset ahead of the display's 0, the command cleared
// before the buttons come back) without this table saying so.
TEST_F(PanelStepsTest, EachVariantSetsThePanelInItsStepsOrder) {
    struct Case {
        const char* name;
        int kind;
        uint32_t deviceType;
        uint8_t flags;  // entry 0's
        Events steps;
    };
    // 600 bytes: every variant sets the display at position 0 only.
    const Events opened = {"STATO show", "P show", "STATO label \"\""};
    const Events closed = {"P hide",    "STATO hide",   "P hide",         "STATO hide",
                           "ABORT dim", "REPROG undim", "APPLCODE undim", "SERIAL append"};
    const Case cases[] = {
        {"direct", kImageKindDirect, FT_DEVICE_232R, 0,
         Join({{"ABORT undim", "REPROG dim", "APPLCODE dim", "SERIAL reset"},
               opened,
               {"STATO = 0", "SERIAL append", "STATO = 0", "SERIAL append", "P hide", "STATO hide", "SERIAL append",
                "ABORT dim", "REPROG undim", "APPLCODE undim"}})},
        {"segments, device type not 0", kImageKindSegmented, FT_DEVICE_232R, 0,
         Join({{"ABORT undim"}, opened, {"SERIAL reset", "STATO = 0", "SERIAL append", "STATO = 0"}, closed})},
        {"type 0, whole image as bus frames", kImageKindSegmented, 0, 0x05,
         Join({{"ABORT undim"}, opened, {"SERIAL reset", "STATO = 0", "SERIAL append", "STATO = 0"}, closed})},
        {"type 0, boot frames", kImageKindSegmented, 0, 0x00,
         Join({{"ABORT undim"}, opened, {"SERIAL reset", "STATO = 0", "SERIAL append", "STATO = 0"}, closed})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = PatternBytes(600, 9);
        if (c.kind == kImageKindSegmented) WriteSegmentTable(image, {{0, 600, c.flags, 13, 1}});
        EXPECT_EQ(Steps(image, c.kind, c.deviceType), c.steps);
    }
}

// Every frame and block is told with the bytes sent so far, to the byte, also where the panel's
// display does not move (a segment at an offset that is no multiple of 96 never reaches one of its
// steps); the panel keeps its steps.
TEST_F(PanelStepsTest, EveryFrameIsToldWithTheExactBytesSentAndThePanelKeepsItsSteps) {
    struct Case {
        const char* name;
        int kind;
        uint32_t deviceType;
        std::vector<TestSegment> segments;
        std::vector<uint32_t> overall;  // of each event after the one that sets the display to 0
        int displaySteps;               // events at which the panel's display is set, the first included
    };
    auto Range = [](uint32_t from, uint32_t to, uint32_t step) {
        std::vector<uint32_t> values;
        for (uint32_t v = from; v < to; v += step) values.push_back(v);
        values.push_back(to);
        return values;
    };
    auto Then = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // clang-format off
    const Case cases[] = {
        {"a segment at an offset that is no multiple of 96", kImageKindSegmented, FT_DEVICE_232R,
         {{0, 500, 0, 13, 1}, {500, 1500, 0, 13, 2}},
         Then(Range(96, 500, 96), Range(500 + 96, 2000, 96)), 2},
        {"boot frames", kImageKindSegmented, 0, {{0, 0, 0, 13, 1}}, Range(64, 2000, 64), 3},
        {"blocks", kImageKindDirect, FT_DEVICE_232R, {}, Range(128, 2000, 128), 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = PatternBytes(2000, 4);
        if (c.kind == kImageKindSegmented) WriteSegmentTable(image, c.segments);
        Steps(image, c.kind, c.deviceType);
        ASSERT_FALSE(recorder_.overallSeen.empty());
        EXPECT_EQ(recorder_.overallSeen.front(), 0u) << "the display is set to its start";
        EXPECT_EQ(std::vector<uint32_t>(recorder_.overallSeen.begin() + 1, recorder_.overallSeen.end()), c.overall);
        EXPECT_EQ(recorder_.displaySteps, c.displaySteps);
    }
}

}  // namespace
