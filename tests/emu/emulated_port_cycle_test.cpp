// How a bus upgrade makes the converter take up its new pin functions, against the emulated
// FT232R: by cycling the hub port where its "disable" attribute can be written, else by a USB
// reset, and the operator is told which (standard error and the trace). Each way against a chip
// that reads its EEPROM only when it enumerates and one that reads it at a USB reset as well.
#include <gtest/gtest.h>

#include <cmath>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCycled = "the converter's USB port was cycled";
constexpr const char* kReset = "applied by a USB reset, not by cycling its port";

struct CycleCase {
    const char* attribute;  // PortDisable
    bool pinsAtReset;
    bool cycled;            // the port was cycled (else the device was reset)
    const char* why;        // the reason given for not cycling
};

std::vector<nlohmann::json> TraceLines(const fs::path& file) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(ReadWholeFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

// Runs a bus upgrade for each chip behind one kind of port attribute.
void RunCycleCases(const std::vector<CycleCase>& cases) {
    const fs::path dir = fs::temp_directory_path() / ("zal-emu-cycle-" + std::to_string(getpid()));
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + (c.pinsAtReset ? ", chip reads its EEPROM at a reset" : ""));
        const fs::path trace = dir / "trace.jsonl";
        const EmulatedRun r = RunEmulated(
            dir, std::string("PortDisable = ") + c.attribute + "\nPinsAtReset = " + (c.pinsAtReset ? "1" : "0") + "\n",
            "timeout 60 ./zal-flash --device ftdi --trace '" + trace.string() + "' samples/sample-segmented.chy");
        // The target here takes frames whatever the pins do: the run completes either way, and the
        // pins' state on the line shows whether the new functions took effect.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(r.report.is_object()) << r.err;
        const bool takesEffect = c.cycled || c.pinsAtReset;

        // Twice: the bus configuration, then the direct one back at the close.
        const std::string said = c.cycled ? kCycled : kReset;
        size_t count = 0;
        for (size_t at = r.err.find(said); at != std::string::npos; at = r.err.find(said, at + 1)) ++count;
        EXPECT_EQ(count, 2u) << r.err;
        EXPECT_EQ(r.err.find(c.cycled ? kReset : kCycled), std::string::npos) << r.err;
        if (!c.cycled) {
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        }
        size_t traced = 0;
        for (const auto& line : TraceLines(trace)) {
            if (line.value("op", "") != "FT_ResetPort") continue;
            ++traced;
            EXPECT_NE(line.value("way", "").find(said), std::string::npos) << line.dump();
        }
        EXPECT_EQ(traced, 2u);

        // A cycle re-enumerates the chip at a new address each time; a reset keeps it.
        EXPECT_EQ(r.report["devices"], c.cycled ? 3 : 1);
        bool framesSent = false;
        for (const auto& chunk : r.report["line"]) {
            if (std::fabs(chunk["baud"].get<double>() / 250000 - 1) > 0.03) continue;
            framesSent = true;
            EXPECT_EQ(chunk["cbus_io"].get<bool>(), takesEffect) << chunk.dump();
        }
        EXPECT_TRUE(framesSent);
        EXPECT_EQ(r.report["active_cbus"], (std::vector<int>{2, 3, 0, 1})) << "the direct functions after the run";
    }
    fs::remove_all(dir);
}

TEST(EmulatedPortCycleTest, AWritableAttributeCyclesThePort) {
    RunCycleCases({{"writable", false, true, ""}, {"writable", true, true, ""}});
}

TEST(EmulatedPortCycleTest, WithoutTheAttributeTheDeviceIsResetAndTheOperatorToldWhy) {
    RunCycleCases({{"missing", false, false, "no \"disable\" attribute"},
                   {"missing", true, false, "no \"disable\" attribute"}});
}

TEST(EmulatedPortCycleTest, AnAttributeThisUserMayNotWriteIsLeftAloneAndTheDeviceReset) {
    RunCycleCases({{"readonly", false, false, "to let this user cycle it, install the udev rule"},
                   {"readonly", true, false, "to let this user cycle it, install the udev rule"}});
}

}  // namespace
