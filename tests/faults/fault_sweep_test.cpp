// Every driver operation made to fail at each of its calls in turn, for a direct and a segmented
// upgrade through the worker: the upgrade always ends, says failure unless the device really got
// the whole image, closes the device with its pins back, and the next upgrade works.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <thread>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "e2e/segmented_image.h"
#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "support/device_fixture.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/worker.h"

namespace {

constexpr std::array<uint8_t, 4> kDirectPins{2, 3, 0, 1};
constexpr size_t kMaxCallsPerOperation = 50;

// Up to 50 call numbers from 1 to count, the first and the last among them.
std::vector<uint32_t> CallNumbers(uint64_t count) {
    std::vector<uint32_t> numbers;
    if (count <= kMaxCallsPerOperation) {
        for (uint32_t n = 1; n <= count; ++n) numbers.push_back(n);
        return numbers;
    }
    for (size_t i = 0; i < kMaxCallsPerOperation; ++i) {
        const uint64_t n = 1 + (count - 1) * i / (kMaxCallsPerOperation - 1);
        if (numbers.empty() || numbers.back() != n) numbers.push_back(static_cast<uint32_t>(n));
    }
    return numbers;
}

class FaultSweepTest : public DeviceFixture {
protected:
    FaultSweepTest() : DeviceFixture(100.0) {}

    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, UpgradeWorker,
                                                static_cast<TransferView*>(&panel_), &worker_),
                  0);
    }
    void TearDown() override {
        upgradeState.stopRequest.store(1);
        WakeUpgradeWorker();
        CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, worker_,
                                               OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
        CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, worker_);
        DeviceFixture::TearDown();
    }

    // Posts the command as Send Upgrade does and waits until the worker has finished the upgrade.
    void UpgradeThroughWorker() {
        upgradeState.result.store(0);
        ASSERT_EQ(upgradeState.command.load(), 0) << "the worker must accept the next command";
        PostCommand(CMD_REPROG);
        const double start = Timer();
        while (upgradeState.command.load() != 0 || UpgradeWorkerBusy()) {
            ProcessSystemEvents();
            ASSERT_LT(Timer() - start, 600.0) << "the upgrade did not end";
        }
    }

    // Runs the clean upgrade, then each injected failure followed by a clean run.
    void Sweep(const SimScenario& base, const std::vector<uint8_t>& image, int kind,
               const std::function<bool()>& deviceGotTheImage, const std::string& failureText,
               const std::string& successText) {
        LoadImage(image, kind);
        UseDevice(base);
        UpgradeThroughWorker();
        ASSERT_EQ(upgradeState.result.load(), 0) << Log();
        const auto clean = Sim().CallCounts();

        for (int op = 0; op < kSimOpCount; ++op) {
            const SimOp operation = static_cast<SimOp>(op);
            for (uint32_t nth : CallNumbers(clean[op])) {
                SCOPED_TRACE(std::string(SimOpName(operation)) + ":" + std::to_string(nth));
                SimScenario faulty = base;
                faulty.fail.push_back({operation, nth});
                UseDevice(faulty);
                UpgradeThroughWorker();

                const std::string log = Log();
                const bool succeeded = upgradeState.result.load() == 0;
                // Pins the close could not put back are reported after the verdict, never silently.
                const std::string closing = (succeeded ? successText : failureText) +
                                            (deviceLink.pinsLeftChanged ? MessageRow(20) : "") +
                                            (deviceLink.pinsAwaitReplug ? MessageRow(M065) : "");
                if (Sim().Chip().pins != kDirectPins) {
                    EXPECT_TRUE(deviceLink.pinsLeftChanged);
                }
                ASSERT_GE(log.size(), closing.size());
                EXPECT_EQ(log.substr(log.size() - closing.size()), closing);
                if (succeeded) {
                    EXPECT_TRUE(deviceGotTheImage()) << "success reported for an incomplete upgrade";
                }
                EXPECT_EQ(IsDeviceOpen(), 0);
                // A close the driver refused is the one thing that can leave the chip open.
                if (operation != SimOp::kClose) {
                    EXPECT_FALSE(Sim().Chip().open);
                }
                const bool closeEeprom = (operation == SimOp::kEeRead && nth == clean[op]) ||
                                         (operation == SimOp::kEeProgram && nth == clean[op] && nth > 0);
                if (!closeEeprom) {
                    EXPECT_EQ(Sim().Chip().pins, kDirectPins);
                }
                EXPECT_EQ(Control(REPROG).dimmed, 0);
                EXPECT_EQ(Control(ABORT).dimmed, 1);

                UseDevice(base);
                UpgradeThroughWorker();
                EXPECT_EQ(upgradeState.result.load(), 0) << "a clean upgrade right after";
            }
        }
    }

    int worker_ = 0;
};

TEST_F(FaultSweepTest, DirectUpgrade) {
    const auto image = PatternBytes(4 * 128 + 10, 11);
    auto padded = image;
    padded.resize(5 * 128, 0);
    const std::string rule(58, '-');
    Sweep(
        SimScenario{}, image, kImageKindDirect, [&] { return Sim().Xmodem().file == padded; },
        "\n" + rule + "\nReprogramming FAILED!\n", "\n" + rule + "\nReprogramming ended correctly.\n");
}

TEST_F(FaultSweepTest, SegmentedUpgrade) {
    auto image = PatternBytes(700, 12);
    WriteSegmentTable(image, {{0, 700, 0, 13, 1}});
    Sweep(
        SimScenario{}, image, kImageKindSegmented,
        [&] {
            const auto memory = Sim().Memory(13, 1).bytes;
            return memory.size() >= image.size() && std::equal(image.begin(), image.end(), memory.begin());
        },
        "Transmission FAILED!", MessageRow(6));
}

// Every write of every procedure made to fail, in both shapes a driver gives: a write that takes
// nothing, and one that takes its bytes and then reports the cable gone (the EOT going out as it is
// pulled, the last frame of a segmented upgrade). Every rate change and every reply read too (the
// device's answers here all come before the drain). Not one of them may end as upgraded: the device
// did not get the whole of it, or nobody heard it say so.
class FailedWriteTest : public DeviceFixture {
protected:
    FailedWriteTest() : DeviceFixture(100.0) {}
};

TEST_F(FailedWriteTest, NoFailedWriteRateChangeOrReplyReadEndsAsUpgraded) {
    struct Procedure {
        const char* name;
        int kind;
        uint32_t deviceType;
        uint8_t flags;  // entry 0's, for a segmented image
    };
    const Procedure procedures[] = {
        {"direct: blocks, then EOT", kImageKindDirect, FT_DEVICE_232R, 0},
        {"segments: break bytes, command and data frames", kImageKindSegmented, FT_DEVICE_232R, 0},
        {"type 0: burst, ready-made frame, bus frames", kImageKindSegmented, 0, 0x05},
        {"type 0: boot frames", kImageKindSegmented, 0, 0x00},
    };
    enum class Shape { TakesNothing, PulledAsItGoes, RateRefused, ReadRefused };
    const std::pair<Shape, const char*> shapes[] = {{Shape::TakesNothing, "the write takes nothing"},
                                                    {Shape::PulledAsItGoes, "the cable pulled as it goes"},
                                                    {Shape::RateRefused, "a rate change refused"},
                                                    {Shape::ReadRefused, "a reply read refused"}};
    const std::string rule(58, '-');
    for (const Procedure& p : procedures) {
        auto image = PatternBytes(700, 13);
        if (p.kind == kImageKindSegmented) WriteSegmentTable(image, {{0, 700, p.flags, 13, 1}});
        const std::string failed =
            p.kind == kImageKindDirect ? "\n" + rule + "\nReprogramming FAILED!\n" : "Transmission FAILED!";
        LoadImage(image, p.kind);
        SimScenario base;
        base.type = p.deviceType;
        UseDevice(base);
        RunUpgrade(CMD_REPROG);
        ASSERT_EQ(upgradeState.result.load(), 0) << p.name << "\n" << Log();
        const auto clean = Sim().CallCounts();
        for (const auto& [shape, shapeName] : shapes) {
            const SimOp op = shape == Shape::RateRefused   ? SimOp::kSetBaudRate
                             : shape == Shape::ReadRefused ? SimOp::kRead
                                                           : SimOp::kWrite;
            for (uint64_t n = 1; n <= clean[static_cast<int>(op)]; ++n) {
                SCOPED_TRACE(std::string(p.name) + ", " + shapeName + ", call " + std::to_string(n));
                SimScenario faulty = base;
                if (shape != Shape::PulledAsItGoes) faulty.fail.push_back({op, static_cast<uint32_t>(n)});
                UseDevice(faulty);
                if (shape == Shape::PulledAsItGoes) Hooks().pulledAtWrite = static_cast<int>(n);
                RunUpgrade(CMD_REPROG);
                ASSERT_TRUE(recorder_.outcome.has_value());
                EXPECT_NE(VerdictOf(*recorder_.outcome), Verdict::Upgraded);
                EXPECT_NE(upgradeState.result.load(), 0);
                const std::string log = Log();
                if (recorder_.outcome->opened) {
                    EXPECT_NE(log.find(failed), std::string::npos) << log;
                }
                EXPECT_EQ(IsDeviceOpen(), 0);
            }
        }
    }
}

}  // namespace
