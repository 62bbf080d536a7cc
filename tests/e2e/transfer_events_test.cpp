// What a running upgrade tells its view, in order, for each kind of run: a front end that follows
// only these events sees the same steps the panels show, and an outcome that agrees with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/segmented_image.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

namespace {

using Events = std::vector<std::string>;

struct EventCase {
    const char* name;
    bool direct;
    std::string request;      // direct: what the device sends to ask for the image
    bool damagedTable;        // segmented: the only segment's sum does not match
    Events expected;          // every event but progress and received text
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
    LoadImage(image, c.direct ? IMAGE_KIND_DIRECT : IMAGE_KIND_SEGMENTED);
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

const Events kDirectStart = {"started direct", "abort usable", "send dimmed", "log power-up", "display shown",
                             "phase waiting"};
const Events kEnd = {"abort dimmed", "send usable"};

Events Join(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TransferEventsTest,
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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
