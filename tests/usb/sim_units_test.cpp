// The units of a shift at a simulated fixture: each unit asks (or not) and answers as its fault
// says, units are served in order by successive devices that share a count in a file, a silent
// unit gives way to the next one in the same open, and a pulled cable fails every call as an
// unplugged converter does. The clock runs fast; times are checked only from below.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/engine/clock.h"
#include "platform/usb/sim/xmodem_receiver.h"
#include "sim_fixture.h"
#include "sim_hex.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// value null: unset.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

std::vector<uint8_t> Block(uint8_t number) {
    std::vector<uint8_t> b(3 + kXmodemDataSize, static_cast<uint8_t>(0x40 + number));
    b[0] = kXmodemSoh;
    b[1] = number;
    b[2] = static_cast<uint8_t>(255 - number);
    const uint16_t crc = XmodemCrc16(b.data() + 3, kXmodemDataSize);
    b.push_back(static_cast<uint8_t>(crc >> 8));
    b.push_back(static_cast<uint8_t>(crc));
    return b;
}

// What a host saw of one unit: its request, the answers to its blocks, and where calls failed.
struct Seen {
    bool asked = false;
    double askedAt = 0;
    std::vector<uint8_t> answers;  // one per block sent, then the answer to EOT
    FT_STATUS failed = FT_OK;      // the first call that failed
    std::string reason;
};

class SimUnitsTest : public SimFixture {
protected:
    void SetUp() override {
        ClockSetScale(50);
        dir_ = fs::temp_directory_path() / ("zal-sim-units-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        SimFixture::TearDown();
        ClockSetScale(1);
        fs::remove_all(dir_);
    }

    // A scenario whose shift starts now, with these units.
    SimScenario Shift(const std::string& units, const std::string& state = "") {
        SimScenario sc;
        std::string error;
        EXPECT_TRUE(ApplySimScenarioKey("Units", units, &sc, &error)) << error;
        sc.requestDelay = 0.1;
        sc.unitsState = state;
        sc.shiftStart = ClockNow();
        return sc;
    }

    // Opens the chip as the direct upgrade does, waits up to `patience` clock seconds for the
    // request and, when it came, sends `blocks` blocks and EOT, each waiting for its answer.
    Seen Upgrade(int blocks, double patience = 20) {
        Seen seen;
        const auto fail = [&](FT_STATUS st) {
            seen.failed = st;
            seen.reason = UsbCurrentBackend()->LastFailure().reason;
            return seen;
        };
        FT_STATUS st = FT_Open(0, &handle);
        if (st != FT_OK) return fail(st);
        // As the link does: what an earlier program left unread is no answer to this one.
        if ((st = FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX)) != FT_OK) return fail(st);
        if ((st = FT_SetBaudRate(handle, kSimXmodemBaud)) != FT_OK) return fail(st);
        const auto answer = [&](double within, uint8_t* byte) -> FT_STATUS {
            const double until = ClockNow() + within;
            while (ClockNow() < until) {
                uint32_t rx = 0, tx = 0, ev = 0, got = 0;
                if (FT_STATUS s = FT_GetStatus(handle, &rx, &tx, &ev); s != FT_OK) return s;
                if (rx == 0) continue;
                if (FT_STATUS s = FT_Read(handle, byte, 1, &got); s != FT_OK) return s;
                return FT_OK;
            }
            return FT_OTHER_ERROR;  // nothing came
        };
        uint8_t byte = 0;
        st = answer(patience, &byte);
        if (st == FT_OTHER_ERROR) return seen;
        if (st != FT_OK) return fail(st);
        seen.asked = byte == 'C';
        seen.askedAt = ClockNow();
        for (int b = 1; b <= blocks + 1; ++b) {
            const std::vector<uint8_t> bytes = b <= blocks ? Block(static_cast<uint8_t>(b)) : Text("\x04");
            uint32_t written = 0;
            if ((st = FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written)) != FT_OK)
                return fail(st);
            if ((st = answer(5, &byte)) != FT_OK) return fail(st);
            seen.answers.push_back(byte);
        }
        return seen;
    }
    // Closes what Upgrade opened.
    FT_STATUS CloseDevice() {
        const FT_STATUS st = FT_Close(handle);
        handle = nullptr;
        return st;
    }

    fs::path dir_;
};

TEST_F(SimUnitsTest, EachUnitAnswersAsItsFaultSays) {
    constexpr uint8_t A = kXmodemAck, N = kXmodemNak;
    struct Case {
        const char* units;
        bool asks;
        std::vector<uint8_t> answers;  // to blocks 1 to 3 and EOT
        FT_STATUS failed;              // the first failing call's status
        uint64_t served;               // after the upgrade
    };
    const Case cases[] = {
        {"0", true, {A, A, A, A}, FT_OK, 1},
        {"0:nak", true, {N, N, N, A}, FT_OK, 1},  // every block refused; EOT is no block
        {"0:silent", false, {}, FT_OK, 0},
        // The cable is pulled once the second block's 128 image bytes are in: its ACK never arrives.
        {"0:pulled@200", true, {A}, FT_IO_ERROR, 1},
        {"0:pulled", true, {A, A, A, A}, FT_OK, 1},  // the default is more than this short transfer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        SimDevice& sim = Install(Shift(c.units));
        const Seen seen = Upgrade(3, 10);
        EXPECT_EQ(seen.asked, c.asks);
        EXPECT_EQ(seen.answers, c.answers);
        EXPECT_EQ(seen.failed, c.failed);
        EXPECT_EQ(sim.UnitsServed(), c.served);
        if (c.failed != FT_OK) {
            EXPECT_NE(seen.reason.find("the converter was disconnected"), std::string::npos) << seen.reason;
            EXPECT_TRUE(sim.Pulled());
            uint32_t rx = 0, tx = 0, ev = 0;
            EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_IO_ERROR) << "every call fails from then on";
            EXPECT_EQ(FT_SetBitMode(handle, 0, FT_BITMODE_RESET), FT_IO_ERROR);
            EXPECT_EQ(CloseDevice(), FT_IO_ERROR) << "closed all the same";
            EXPECT_FALSE(sim.Pulled()) << "the next unit's converter is plugged in";
            ASSERT_EQ(FT_Open(0, &handle), FT_OK);
        }
        CloseDevice();
    }
}

// Successive programs (each its own device, as one zal-flash child per unit is) go through the
// list in order through the count in UnitsState; when the list ends, no unit asks any more.
TEST_F(SimUnitsTest, SuccessiveDevicesServeTheUnitsInOrderThroughTheStateFile) {
    const std::string state = (dir_ / "served").string();
    const SimScenario sc = Shift("0, 0:nak, 0:silent, 0.5", state);
    const auto next = [&](int blocks) {
        Install(sc);
        const Seen seen = Upgrade(blocks, 10);
        CloseDevice();
        return seen;
    };
    Seen seen = next(1);
    EXPECT_EQ(seen.answers, Cat(Text("\x06"), Text("\x06")));
    EXPECT_EQ(ReadWholeFile(state), "1\n");
    seen = next(1);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.answers[0], kXmodemNak) << "the second unit is the nak one";
    // The silent unit gives way to the last one, in the same open; both count as served.
    seen = next(1);
    EXPECT_TRUE(seen.asked) << "the unit after the silent one asks";
    EXPECT_EQ(seen.answers, Cat(Text("\x06"), Text("\x06")));
    EXPECT_EQ(ReadWholeFile(state), "4\n");
    seen = next(1);
    EXPECT_FALSE(seen.asked) << "after the last unit none comes";
    EXPECT_EQ(ReadWholeFile(state), "4\n");

    // A state file that holds no count is refused at the open, with its name.
    std::ofstream(state) << "many\n";
    Install(sc);
    EXPECT_NE(FT_Open(0, &handle), FT_OK);
    const std::string reason = UsbCurrentBackend()->LastFailure().reason;
    EXPECT_NE(reason.find(state), std::string::npos) << reason;
}

// A unit asks at its arrival plus RequestDelay, or at once when it arrived before the open; a
// silent one is served when the next one arrives, which then asks in the same open; without a
// state file the device keeps the count itself; and with Repeat the list comes round again.
TEST_F(SimUnitsTest, UnitsAskWhenTheyArriveAndTheListComesRound) {
    SimScenario sc = Shift("2:silent, 5, 6", "");
    sc.repeat = 20;
    const double start = sc.shiftStart;
    SimDevice& sim = Install(sc);
    Seen seen = Upgrade(0, 30);
    ASSERT_TRUE(seen.asked);
    EXPECT_GE(seen.askedAt, start + 5 + 0.1) << "not before the good unit came";
    EXPECT_EQ(sim.UnitsServed(), 2u);
    CloseDevice();
    ClockSleep(std::max(0.0, start + 8 - ClockNow()));
    const double opened = ClockNow();
    seen = Upgrade(0, 30);
    ASSERT_TRUE(seen.asked);
    EXPECT_LT(seen.askedAt, opened + 1) << "the unit that came at 6 is waiting: it asks at once";
    EXPECT_EQ(sim.UnitsServed(), 3u);
    CloseDevice();
    // The list again from 20: its silent unit, then the good one at 25.
    seen = Upgrade(0, 40);
    ASSERT_TRUE(seen.asked);
    EXPECT_GE(seen.askedAt, start + 25 + 0.1);
    EXPECT_EQ(sim.UnitsServed(), 5u);
    CloseDevice();
}

// A segmented upgrade has no request: each open's unit is the next one as soon as the host speaks.
TEST_F(SimUnitsTest, ASegmentedUnitIsTheNextOneAndItsFaultAppliesToTheFrames) {
    SimDevice& sim = Install(Shift("0:silent, 0, 0:pulled@40, 0:nak"));
    const std::vector<uint8_t> zeros(30, 0);
    struct Case {
        const char* unit;
        uint64_t heard;         // zero bytes the target heard of the first 30
        FT_STATUS secondWrite;  // 30 more
    };
    const Case cases[] = {
        {"silent: hears nothing", 0, FT_OK},
        {"good", 30, FT_OK},
        {"pulled after 40 bytes", 30, FT_IO_ERROR},
        {"nak: no effect without XMODEM", 30, FT_OK},
    };
    uint64_t served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        ASSERT_EQ(FT_Open(0, &handle), FT_OK);
        ASSERT_EQ(FT_SetBaudRate(handle, 19200), FT_OK);
        const uint64_t before = sim.ZeroFiller();
        ASSERT_EQ(Write(zeros), FT_OK);
        EXPECT_EQ(sim.UnitsServed(), ++served);
        EXPECT_EQ(sim.ZeroFiller() - before, c.heard);
        EXPECT_EQ(Write(zeros), FT_OK) << "the write that crosses the count still goes";
        EXPECT_EQ(Write(zeros), c.secondWrite);
        CloseDevice();
    }
}

TEST_F(SimUnitsTest, TheKeysAreReadFromTheScenarioAndBadValuesRefused) {
    const fs::path file = dir_ / "shift.ini";
    std::ofstream(file) << "[DEVICE]\nUnits = 2, 6:nak, 10:silent, 14, 18:Pulled@2048, 20:pulled\nRepeat = 30\n"
                           "UnitsState = served.txt\n";
    SimScenario sc;
    std::string error;
    ASSERT_TRUE(LoadSimScenario(file.string(), &sc, &error)) << error;
    ASSERT_EQ(sc.units.size(), 6u);
    EXPECT_DOUBLE_EQ(sc.units[1].at, 6);
    EXPECT_EQ(sc.units[0].fault, SimUnitFault::kNone);
    EXPECT_EQ(sc.units[1].fault, SimUnitFault::kNak);
    EXPECT_EQ(sc.units[2].fault, SimUnitFault::kSilent);
    EXPECT_EQ(sc.units[4].fault, SimUnitFault::kPulled);
    EXPECT_EQ(sc.units[4].pulledAfter, 2048u);
    EXPECT_EQ(sc.units[5].pulledAfter, 0u) << "the default";
    EXPECT_DOUBLE_EQ(sc.repeat, 30);
    EXPECT_EQ(fs::path(sc.unitsState), dir_ / "served.txt") << "beside the scenario";

    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Units", "2, 1"},       {"Units", "2:late"}, {"Units", "-1"},  {"Units", "2:pulled@0"},
        {"Units", "2:pulled@x"}, {"Units", "2,,3"},   {"Repeat", "-5"}, {"Repeat", "often"},
    };
    for (const Case& c : cases) {
        SimScenario bad;
        EXPECT_FALSE(ApplySimScenarioKey(c.key, c.value, &bad, &error)) << c.key << " = " << c.value;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
    }
    std::ofstream(file) << "[DEVICE]\nUnits = 0, 10\nRepeat = 10\n";
    EXPECT_FALSE(LoadSimScenario(file.string(), &sc, &error)) << "the next round would come before the last unit";
    EXPECT_NE(error.find("Repeat"), std::string::npos) << error;

    // The shift's start from the environment, in Unix seconds: 100 s ago is 100 s of the clock
    // (times its scale) before now.
    std::ofstream(file) << "[DEVICE]\nUnits = 0\n";
    const double unixNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    SetEnvironment("ZAL_SIM_SHIFT_START", std::to_string(unixNow - 100).c_str());
    ASSERT_TRUE(LoadSimScenario(file.string(), &sc, &error)) << error;
    EXPECT_NEAR(sc.shiftStart, ClockNow() - 100 * ClockScale(), 1 * ClockScale());
    SetEnvironment("ZAL_SIM_SHIFT_START", "yesterday");
    EXPECT_FALSE(LoadSimScenario(file.string(), &sc, &error));
    EXPECT_NE(error.find("ZAL_SIM_SHIFT_START"), std::string::npos) << error;
    SetEnvironment("ZAL_SIM_SHIFT_START", nullptr);
}

}  // namespace
