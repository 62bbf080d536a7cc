// The driver trace: one JSON object per driver call, with the fields each operation is traced
// with, and runs of identical status polls folded.
#include <signal.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/usb/driver_trace.h"
#include "sim_fixture.h"
#include "sim_hex.h"

namespace {

using Json = nlohmann::json;

// Makes driver calls against the simulated device while UsbSetTrace writes to a temporary file,
// then parses that file and compares its objects with the calls made. Successive status polls with
// the same answer share one line with a repeat count, and that line is held back while the run
// goes on. Tests therefore end the trace before they check a last run of polls. Calls made before
// the trace starts, often the opening itself, leave no line.
class Trace : public SimFixture {
protected:
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, so TearDown has to remove the file.
    void SetUp() override { path = ::testing::TempDir() + "zal_trace_" + std::to_string(::getpid()) + ".jsonl"; }
    void TearDown() override {
        // The trace ends before its file is removed and before the base class tears down, so
        // nothing the base does is traced.
        UsbSetTrace("");
        std::remove(path.c_str());
        SimFixture::TearDown();
    }
    // Reads the file from the start on each call, so it can also be used while a trace is still
    // on.
    std::vector<Json> Lines() {
        std::vector<Json> lines;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            // Parsing without exceptions turns a broken line into a test failure that shows its
            // text.
            Json j = Json::parse(line, nullptr, false);
            EXPECT_FALSE(j.is_discarded()) << line;
            lines.push_back(j);
        }
        return lines;
    }
    std::string path;
};

std::set<std::string> Keys(const Json& j) {
    std::set<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.insert(key);
    return keys;
}

TEST_F(Trace, ShortSessionHasTheFieldsOfEachOperation) {
    SimDevice& sim = Install();
    // Started before FT_Open, unlike in most tests here, so that listing and opening the device
    // are traced too.
    ASSERT_EQ(UsbSetTrace(path), 0);

    uint32_t count = 0;
    FT_CreateDeviceInfoList(&count);
    std::vector<FtDeviceListEntry> list(count);
    FT_GetDeviceInfoList(list.data(), &count);
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    FT_Purge(handle, FT_PURGE_RX);
    FT_SetTimeouts(handle, 5000, 1000);
    // FT_EE_Read fills these buffers through the pointers in data, and FT_EE_Program is handed the
    // same structure, so they must outlive both calls.
    char m[32], mid[16], d[64], s[1600];
    FtProgramData data{};
    data.manufacturer = m;
    data.manufacturerId = mid;
    data.description = d;
    data.serialNumber = s;
    FT_EE_Read(handle, &data);
    // Only the pins change between the read and the program call, so the two trace lines should
    // show [2,3,0,1] and then [10,10,10,10].
    data.cbus0 = data.cbus1 = data.cbus2 = data.cbus3 = 10;
    FT_EE_Program(handle, &data);
    FT_ResetPort(handle);
    FT_SetBitMode(handle, 255, 32);
    FT_SetDataCharacteristics(handle, 8, 2, 0);
    FT_SetFlowControl(handle, 0, 0, 0);
    FT_SetBaudRate(handle, 250000);
    uint32_t rx = 0, tx = 0, ev = 0;
    for (int i = 0; i < 3; ++i) FT_GetStatus(handle, &rx, &tx, &ev);
    uint32_t n = 0;
    // The literal is split because a hex escape takes every hex digit after it: in one piece, b
    // and c would become part of the escape.
    FT_Write(handle,
             "\xAB"
             "bc",
             3, &n);
    // Two waiting bytes change the answer of the next poll, which therefore gets a line of its
    // own.
    sim.InjectReply(HexBytes("06 0A"), 0);
    FT_GetStatus(handle, &rx, &tx, &ev);
    uint8_t buf[8];
    FT_Read(handle, buf, 8, &n);
    FT_Close(handle);
    ASSERT_EQ(UsbSetTrace(""), 0);

    // Lists the fields each operation has besides op, status and t. An operation missing from the
    // map makes at() throw.
    const std::map<std::string, std::set<std::string>> fields = {
        {"FT_CreateDeviceInfoList", {"count"}},
        {"FT_GetDeviceInfoList", {"count", "type"}},
        {"FT_Open", {"index"}},
        {"FT_Purge", {"mask"}},
        {"FT_SetTimeouts", {"read", "write"}},
        {"FT_EE_Read", {"pins", "serial"}},
        {"FT_EE_Program", {"pins", "serial"}},
        {"FT_ResetPort", {}},
        {"FT_SetBitMode", {"mask", "mode"}},
        {"FT_SetDataCharacteristics", {"bits", "stop", "parity"}},
        {"FT_SetFlowControl", {"flow", "xon", "xoff"}},
        {"FT_SetBaudRate", {"baud"}},
        {"FT_GetStatus", {"rx", "repeat"}},
        {"FT_Write", {"asked", "written", "data"}},
        {"FT_Read", {"asked", "data"}},
        {"FT_Close", {}},
    };
    const std::vector<Json> lines = Lines();
    std::vector<std::string> ops;
    double lastT = 0;
    for (const Json& j : lines) {
        const std::string op = j.at("op");
        ops.push_back(op);
        std::set<std::string> want = fields.at(op);
        want.insert({"op", "status", "t"});
        // The sets must be equal, so an extra field fails as surely as a missing one.
        EXPECT_EQ(Keys(j), want) << j.dump();
        EXPECT_EQ(j.at("status"), 0) << j.dump();
        EXPECT_GE(j.at("t").get<double>(), lastT);
        lastT = j.at("t");
    }
    // clang-format off
    const std::vector<std::string> expected = {
        "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList", "FT_Open", "FT_Purge", "FT_SetTimeouts",
        "FT_EE_Read", "FT_EE_Program", "FT_ResetPort", "FT_SetBitMode", "FT_SetDataCharacteristics",
        "FT_SetFlowControl", "FT_SetBaudRate", "FT_GetStatus", "FT_Write", "FT_GetStatus", "FT_Read", "FT_Close"};
    // clang-format on
    ASSERT_EQ(ops, expected);

    EXPECT_EQ(lines[0]["count"], 1);
    EXPECT_EQ(lines[1]["type"], FT_DEVICE_232R);
    EXPECT_EQ(lines[2]["index"], 0);
    EXPECT_EQ(lines[4]["read"], 5000);
    EXPECT_EQ(lines[5]["pins"], Json::parse("[2,3,0,1]"));
    EXPECT_EQ(lines[5]["serial"], "ZS000001");
    EXPECT_EQ(lines[6]["pins"], Json::parse("[10,10,10,10]"));
    EXPECT_EQ(lines[8]["mode"], 32);
    EXPECT_EQ(lines[9]["stop"], 2);
    EXPECT_EQ(lines[11]["baud"], 250000);
    EXPECT_EQ(lines[12]["rx"], 0);
    EXPECT_EQ(lines[12]["repeat"], 3);
    EXPECT_EQ(lines[13]["asked"], 3);
    EXPECT_EQ(lines[13]["written"], 3);
    // Data is lowercase hex without separators: 0xAB, 'b' and 'c' give ab6263.
    EXPECT_EQ(lines[13]["data"], "ab6263");
    EXPECT_EQ(lines[14]["rx"], 2);
    EXPECT_EQ(lines[14]["repeat"], 1);
    EXPECT_EQ(lines[15]["asked"], 8);
    // Eight bytes were asked for, but only the two that arrived are recorded.
    EXPECT_EQ(lines[15]["data"], "060a");
}

TEST_F(Trace, FailuresAndEmptyListsAreTracedAsTheyHappened) {
    SimScenario sc;
    sc.count = 0;
    // The first listing succeeds and the second fails, so both outcomes appear in one trace.
    sc.fail = {{SimOp::kCreateDeviceInfoList, 2}};
    Install(sc);
    ASSERT_EQ(UsbSetTrace(path), 0);
    uint32_t count = 0;
    FT_CreateDeviceInfoList(&count);
    FT_CreateDeviceInfoList(&count);
    FtDeviceListEntry entry{};
    FT_GetDeviceInfoList(&entry, &count);
    UsbTraceFlush();

    const std::vector<Json> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["status"], 0);
    EXPECT_EQ(lines[1]["status"], FT_IO_ERROR);
    EXPECT_EQ(lines[2]["count"], 0);
    // With no device there is no entry to take a type from, so the field is left out, not written
    // as zero.
    EXPECT_FALSE(lines[2].contains("type"));
}

TEST_F(Trace, ARefusedWriteIsTracedWithNothingWritten) {
    SimScenario sc;
    sc.fail = {{SimOp::kWrite, 1}};
    Open(sc);
    ASSERT_EQ(UsbSetTrace(path), 0);
    uint32_t n = 0;
    FT_Write(handle, "abc", 3, &n);
    UsbSetTrace("");
    const std::vector<Json> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["status"], FT_IO_ERROR);
    EXPECT_EQ(lines[0]["written"], 0);
    // The data field follows the bytes written, not the bytes asked for.
    EXPECT_EQ(lines[0]["data"], "");
}

TEST_F(Trace, PollsFoldUntilTheAnswerChanges) {
    SimDevice& sim = Open();
    ASSERT_EQ(UsbSetTrace(path), 0);
    uint32_t rx = 0, tx = 0, ev = 0;
    for (int i = 0; i < 5; ++i) FT_GetStatus(handle, &rx, &tx, &ev);
    sim.InjectReply(Text("C"), 0);
    for (int i = 0; i < 2; ++i) FT_GetStatus(handle, &rx, &tx, &ev);
    // A null handle changes the status, which ends the run just as a new rx count does, giving
    // runs of 5, 2 and 1.
    FT_GetStatus(nullptr, &rx, &tx, &ev);
    UsbSetTrace("");

    const std::vector<Json> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["rx"], 0);
    EXPECT_EQ(lines[0]["repeat"], 5);
    EXPECT_EQ(lines[1]["rx"], 1);
    EXPECT_EQ(lines[1]["repeat"], 2);
    EXPECT_EQ(lines[2]["status"], FT_INVALID_HANDLE);
    EXPECT_EQ(lines[2]["repeat"], 1);
}

#ifndef _WIN32  // fork, SIGKILL and /dev/full are POSIX's own
// A program killed in the middle of an upgrade leaves the trace of every call it made, up to the
// last; only a run of status polls still going on may be missing.
TEST_F(Trace, AKilledProgramLeavesEveryCallItMade) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own device before the trace starts, so the opening is not among the
        // expected operations.
        Open();
        UsbSetTrace(path);
        uint32_t count = 0;
        FT_CreateDeviceInfoList(&count);
        FT_SetBaudRate(handle, 250000);
        uint32_t n = 0;
        FT_Write(handle, "\x01\x02", 2, &n);
        uint32_t rx = 0, tx = 0, ev = 0;
        FT_GetStatus(handle, &rx, &tx, &ev);
        // SIGKILL cannot be caught and runs no exit handlers or buffer flushes, so the file holds
        // only what each call had already handed to the system.
        raise(SIGKILL);
    }
    int status = 0;
    // The file is complete only once the child is gone, so the wait has to come before Lines().
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> ops;
    for (const Json& j : Lines()) ops.push_back(j.at("op"));
    // FT_GetStatus is absent because its run was still open when the child died.
    EXPECT_EQ(ops, (std::vector<std::string>{"FT_CreateDeviceInfoList", "FT_SetBaudRate", "FT_Write"}));
}
#endif

// A long wait for the device is not held back until it ends: each second of it is written.
TEST_F(Trace, ALongRunOfPollsIsWrittenEverySecond) {
    Open();
    ASSERT_EQ(UsbSetTrace(path), 0);
    uint32_t rx = 0, tx = 0, ev = 0;
    FT_GetStatus(handle, &rx, &tx, &ev);
    FT_GetStatus(handle, &rx, &tx, &ev);
    EXPECT_TRUE(Lines().empty());
    // A real sleep, a little over the one second after which a run is written even if its answer
    // has not changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    FT_GetStatus(handle, &rx, &tx, &ev);
    std::vector<Json> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The third poll is counted in the run that it causes to be written.
    EXPECT_EQ(lines[0]["repeat"], 3);
    FT_GetStatus(handle, &rx, &tx, &ev);
    UsbSetTrace("");
    lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The same answer starts a new count once the run has been written: 3 and then 1, not 4.
    EXPECT_EQ(lines[1]["repeat"], 1);
    EXPECT_EQ(lines[1]["rx"], 0);
}

#ifndef _WIN32
// A trace that cannot be written (a full disk) is said once on standard error, and ends.
TEST_F(Trace, AFailedWriteIsReportedOnce) {
    Install();
    // Opening /dev/full succeeds and only writing to it fails, so the error appears at the first
    // traced call and not here.
    ASSERT_EQ(UsbSetTrace("/dev/full"), 0);
    ::testing::internal::CaptureStderr();
    uint32_t count = 0;
    // Several calls give a repeated message the chance to show.
    for (int i = 0; i < 3; ++i) FT_CreateDeviceInfoList(&count);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string expected = "the driver trace /dev/full cannot be written (No space left on device)";
    const std::size_t at = said.find(expected);
    ASSERT_NE(at, std::string::npos) << said;
    // Searching from just past the first match finds any second report.
    EXPECT_EQ(said.find(expected, at + 1), std::string::npos) << said;
    EXPECT_FALSE(UsbTraceOn());
}
#endif

TEST_F(Trace, OffMeansNothingIsWrittenAndABadPathIsRefused) {
    Install();
    ASSERT_EQ(UsbSetTrace(path), 0);
    uint32_t count = 0;
    FT_CreateDeviceInfoList(&count);
    UsbSetTrace("");
    FT_CreateDeviceInfoList(&count);
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_FALSE(UsbTraceOn());
    // The directory does not exist, so the file cannot be created, and the refusal must leave
    // tracing off.
    EXPECT_EQ(UsbSetTrace(::testing::TempDir() + "no/such/dir/trace.jsonl"), -1);
    EXPECT_FALSE(UsbTraceOn());
}

}  // namespace
