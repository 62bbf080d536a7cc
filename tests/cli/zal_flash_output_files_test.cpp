// The files zal-flash writes beside the device (the trace, the history) are checked before any is
// opened: never a FIFO that would hold the program in open(), never the firmware, never each
// other; and a closed standard stream never lends its number to one of them.
#include <sys/stat.h>
#include <sys/wait.h>

#include "cli/zal_flash_fixture.h"

namespace {

class ZalFlashOutputFiles : public ZalFlashTest {
protected:
    // Runs a shell line in the programs' folder, killed if it has not ended within 20 s (a hang
    // fails the case at once instead of running into the suite's limit). The exit status, 137 when
    // killed.
    int Shell(const std::string& line) {
        const std::string command =
            "cd '" ZAL_BIN_DIR "' && ZAL_SIM_CLOCK_SCALE=40 timeout -s KILL 20 sh -c '" + line + "' < /dev/null";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string Fifo(const std::string& name) {
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    // A history with one row in it.
    std::string History() {
        const std::string path = (dir_ / "history.sqlite").string();
        EXPECT_EQ(Flash("--device sim --history " + path + " samples/sample-direct.zal").status, 0);
        return path;
    }
};

TEST_F(ZalFlashOutputFiles, OutputsThatAreNotNewOrRegularFilesAreRefusedBeforeAnythingIsWritten) {
    const std::string firmware = Write("firmware.zal", std::vector<uint8_t>(300, 0x5A));
    const std::string history = History();
    const std::string historyBefore = ReadWholeFile(history);
    struct Case {
        const char* name;
        std::string line;  // after "./zal-flash"
        std::string said;
    };
    const Case cases[] = {
        {"--trace names a FIFO", "--device sim --trace " + Fifo("trace.fifo") + " " + firmware, "not a regular file"},
        {"--history names a FIFO", "--device sim --history " + Fifo("history.fifo") + " " + firmware,
         "not a regular file"},
        {"--show-history reads a FIFO", "--show-history --history " + Fifo("shown.fifo"), "not a regular file"},
        {"ZAL_TRACE names a FIFO", "--device sim " + firmware, "not a regular file"},
        {"--history names the firmware", "--device sim --history " + firmware + " " + firmware, "is the firmware file"},
        {"--trace names the history", "--device sim --history " + history + " --trace " + history + " " + firmware,
         "is also the history file"},
        {"--trace names a folder", "--device sim --trace " + dir_.string() + " " + firmware, "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string environment =
            std::string(c.name).rfind("ZAL_TRACE", 0) == 0 ? "ZAL_TRACE=" + (dir_ / "trace.fifo").string() + " " : "";
        const std::string err = (dir_ / "err").string();
        // Each run keeps its own history out of the user's folder: --no-history where none is named.
        const bool namesHistory = c.line.find("--history") != std::string::npos;
        EXPECT_EQ(Shell(environment + "./zal-flash " + (namesHistory ? "" : "--no-history ") + c.line + " 2>" + err), 2)
            << "exit 2, never a hang (137)\n"
            << ReadWholeFile(err);
        EXPECT_NE(ReadWholeFile(err).find(c.said), std::string::npos) << ReadWholeFile(err);
        EXPECT_EQ(ReadWholeFile(firmware), std::string(300, '\x5A')) << "the firmware is untouched";
        EXPECT_EQ(ReadWholeFile(history), historyBefore) << "the history is untouched";
    }
}

// A closed standard output or error must not become the trace's descriptor: the log would land in
// the trace file.
TEST_F(ZalFlashOutputFiles, AClosedStandardStreamNeverReceivesTheTrace) {
    for (const char* closing : {">&-", "2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(closing);
        const std::string trace = (dir_ / "trace.jsonl").string();
        EXPECT_EQ(
            Shell("./zal-flash --no-history --device sim --trace " + trace + " samples/sample-direct.zal " + closing),
            0);
        const std::string text = ReadWholeFile(trace);
        ASSERT_FALSE(text.empty());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("{\"", 0), 0u) << "a trace line, not the log: " << line;
    }
}

}  // namespace
