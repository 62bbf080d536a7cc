// How a bus upgrade makes the converter take up its new pin functions, against the emulated
// FT232R: by cycling the hub port where its "disable" attribute can be written, else by a USB
// reset, and the operator is told which (standard error and the trace). Each way against a chip
// that reads its EEPROM only when it enumerates and one that reads it at a USB reset as well.
// After a reset nothing confirms the frames went out on switched pins (the bus answers none), so
// the run is failed, with what to do, in the exit status, the summary, `--json` and the history,
// unless the site's settings say its converters take new pins at a reset.
#include <gtest/gtest.h>

#include <cmath>

#include "emulated_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCycled = "the converter's USB port was cycled";
constexpr const char* kReset = "applied by a USB reset, not by cycling its port";

constexpr const char* kNotConfirmed = "the pin change was not confirmed";

struct CycleCase {
    const char* attribute;  // PortDisable
    bool pinsAtReset;
    bool cycled;                 // the port was cycled (else the device was reset)
    const char* why;             // the reason given for not cycling
    bool siteSaysReset = false;  // settings.ini: PinsTakeEffect = reset
};

nlohmann::json LastJsonEvent(const std::string& out, const char* name) {
    nlohmann::json last;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == name) last = event;
    }
    return last;
}

// The history's last row as `zal-flash --show-history 1 --json` gives it.
std::string LastHistoryRows(const fs::path& dir) {
    const fs::path out = dir / "history.out";
    const std::string line = "cd '" ZAL_BIN_DIR "' && ./zal-flash --history '" + (dir / "history.sqlite").string() +
                             "' --show-history 1 --json > '" + out.string() + "' 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << ReadWholeFile(out);
    return ReadWholeFile(out);
}

// zal-flash reads settings.ini beside itself: a copy of it with the settings given.
std::string FlashWithSettings(const fs::path& dir, const std::string& settingsBody) {
    const fs::path bin = dir / "site";
    fs::create_directories(bin);
    fs::copy_file(fs::path(ZAL_BIN_DIR) / "zal-flash", bin / "zal-flash", fs::copy_options::overwrite_existing);
    std::ofstream(bin / "settings.ini") << "[SETTINGS]\n" << settingsBody;
    return (bin / "zal-flash").string();
}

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
        SCOPED_TRACE(std::string(c.attribute) + (c.pinsAtReset ? ", chip reads its EEPROM at a reset" : "") +
                     (c.siteSaysReset ? ", PinsTakeEffect = reset" : ""));
        const fs::path trace = dir / "trace.jsonl";
        const std::string flash = c.siteSaysReset ? "'" + FlashWithSettings(dir, "PinsTakeEffect = reset\n") + "'"
                                                  : std::string("./zal-flash");
        const EmulatedRun r = RunEmulated(
            dir, std::string("PortDisable = ") + c.attribute + "\nPinsAtReset = " + (c.pinsAtReset ? "1" : "0") + "\n",
            "timeout 60 " + flash + " --json --device ftdi --trace '" + trace.string() +
                "' samples/sample-segmented.chy");
        // The target here takes frames whatever the pins do: every frame goes out either way, and
        // the pins' state on the line shows whether the new functions took effect. Only a cycle,
        // or the site's word for its converters, confirms that they did.
        const bool confirmed = c.cycled || c.siteSaysReset;
        ASSERT_EQ(r.status, confirmed ? 0 : 1) << r.out << r.err;
        ASSERT_TRUE(r.report.is_object()) << r.err;
        const nlohmann::json result = LastJsonEvent(r.out, "result");
        ASSERT_TRUE(result.is_object()) << r.out;
        EXPECT_EQ(result.value("status", ""), confirmed ? "ok" : "failed") << result.dump();
        const std::string summary = confirmed ? "s: upgraded" : "s: FAILED";
        EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
        if (!confirmed) {
            const std::string reason = result.value("reason", "");
            EXPECT_NE(reason.find(kNotConfirmed), std::string::npos) << reason;
            EXPECT_NE(reason.find("add this user to the group the udev rule names (plugdev"), std::string::npos)
                << reason;
            EXPECT_NE(reason.find("cycle the converter by hand"), std::string::npos) << reason;
        } else {
            EXPECT_EQ(r.err.find(kNotConfirmed), std::string::npos) << r.err;
        }
        if (c.siteSaysReset) {
            EXPECT_NE(r.err.find("(PinsTakeEffect = reset)"), std::string::npos) << r.err;
        }
        const nlohmann::json row = LastJsonEvent(LastHistoryRows(dir), "upgrade");
        ASSERT_TRUE(row.is_object());
        EXPECT_EQ(row.value("status", ""), confirmed ? "ok" : "failed");
        EXPECT_EQ(row.value("log", "").find("WARNING: the pin change was not confirmed") != std::string::npos,
                  !confirmed)
            << row.value("log", "");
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
                   {"missing", true, false, "no \"disable\" attribute"},
                   {"missing", true, false, "no \"disable\" attribute", true}});
}

TEST(EmulatedPortCycleTest, AnAttributeThisUserMayNotWriteIsLeftAloneAndTheDeviceReset) {
    RunCycleCases({{"readonly", false, false, "to let this user cycle it, install the udev rule"},
                   {"readonly", true, false, "to let this user cycle it, install the udev rule"},
                   {"readonly", true, false, "to let this user cycle it, install the udev rule", true}});
}

}  // namespace
