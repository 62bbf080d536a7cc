// A device is used by one program at a time: a second one that asks for a device already open is
// refused with the reason, never let in to interleave its bytes. Two backends over the same device
// stand for the two programs: the locks are those of separate opens, as between processes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/pseudo_terminal.h"
#include "platform/usb/backends.h"

namespace {

// The device behind a test: a pseudo-terminal, or scenario files.
class Devices {
public:
    Devices() {
        master_ = OpenPseudoTerminal(&pty);
        EXPECT_GE(master_, 0);
        std::string pattern = ::testing::TempDir() + "zal_in_use_XXXXXX";
        EXPECT_NE(MakeTempFolder(pattern), nullptr);
        folder_ = pattern;
    }
    ~Devices() {
        close(master_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Scenario(const std::string& name) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << "[DEVICE]\nType = 0\n";
        return path;
    }
    std::string pty;

private:
    int master_ = -1;
    std::string folder_;
};

struct InUseCase {
    const char* name;
    // The device strings' backends of the first and the second program.
    std::function<std::unique_ptr<UsbBackend>(Devices&, std::string*)> first, second;
    const char* refusal;  // empty: both may be open at once
};

std::unique_ptr<UsbBackend> Serial(Devices& d, std::string* error) { return MakeSerialBackend(d.pty, error); }
std::unique_ptr<UsbBackend> ScenarioA(Devices& d, std::string* error) {
    return MakeSimBackend(d.Scenario("a.ini"), error);
}
std::unique_ptr<UsbBackend> ScenarioB(Devices& d, std::string* error) {
    return MakeSimBackend(d.Scenario("b.ini"), error);
}
std::unique_ptr<UsbBackend> PlainSim(Devices&, std::string* error) { return MakeSimBackend("", error); }

class DeviceInUse : public ::testing::TestWithParam<InUseCase> {};

TEST_P(DeviceInUse, SecondProgramIsRefusedUntilTheFirstCloses) {
    const InUseCase& c = GetParam();
    Devices devices;
    std::string error;
    std::unique_ptr<UsbBackend> first = c.first(devices, &error);
    ASSERT_NE(first, nullptr) << error;
    std::unique_ptr<UsbBackend> second = c.second(devices, &error);
    ASSERT_NE(second, nullptr) << error;

    FT_HANDLE one = nullptr, two = nullptr;
    ASSERT_EQ(first->Open(0, &one), FT_OK) << first->LastFailure().reason;
    const FT_STATUS st = second->Open(0, &two);
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(st, FT_OK) << second->LastFailure().reason;
        EXPECT_EQ(second->Close(two), FT_OK);
        EXPECT_EQ(first->Close(one), FT_OK);
        return;
    }
    EXPECT_EQ(st, FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(two, nullptr);
    EXPECT_NE(second->LastFailure().reason.find(c.refusal), std::string::npos) << second->LastFailure().reason;
    EXPECT_TRUE(second->LastFailure().busy);
    // The refusal is the second program's: the first, open and well, has no reason to give.
    EXPECT_EQ(first->LastFailure().reason, "");

    // Once the first program has let go, the device is free again.
    ASSERT_EQ(first->Close(one), FT_OK);
    EXPECT_EQ(second->Open(0, &two), FT_OK) << second->LastFailure().reason;
    EXPECT_EQ(second->Close(two), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceInUse,
                         ::testing::Values(InUseCase{"SerialPort", Serial, Serial, "is in use by another program"},
                                           InUseCase{"SimScenario", ScenarioA, ScenarioA,
                                                     "is in use by another program"},
                                           // Each simulated device with its own scenario is a device of its own.
                                           InUseCase{"SimDifferentScenarios", ScenarioA, ScenarioB, ""},
                                           InUseCase{"PlainSimInEachProgram", PlainSim, PlainSim, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
