// zal-flash --device replay:TRACE: a recorded driver trace plays the device back. Traces recorded
// from the emulated FT232R (tests/data/replay) replay to their verdict and log; a run that departs
// from its recording fails, naming the recorded call and the one made; a trace recorded from the
// simulated device replays to the same verdict and log as the run that recorded it.
#include "cli/zal_flash_fixture.h"

namespace {

const std::string RULE(58, '-');
const std::string REPLAY_DIR = ZAL_TEST_DATA_DIR "/replay/";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Replay(const std::string& trace, const std::string& image) {
    return "--no-history --device replay:" + Quoted(trace) + " " + Quoted(image);
}

// The replayed run gives no sign of a departure.
void ExpectNoDeparture(const FlashRun& r) {
    EXPECT_EQ(r.err.find("departs"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not made"), std::string::npos) << r.err;
}

TEST_F(ZalFlashTest, RecordedTracesReplayToTheirVerdictAndLog) {
    struct Case {
        const char* trace;
        const char* image;
        int status;
        std::string log;
        const char* verdict;
    };
    const Case cases[] = {
        {"direct-upgraded.jsonl", "direct.zal", 0,
         "Please Power Up the device. \n" + RULE + "\nCUpgrade OK\r\n\n" + RULE + "\nReprogramming ended correctly.\n",
         ": upgraded"},
        {"segmented-upgraded.jsonl", "segmented.chy", 0, Row(0) + Row(12) + Row(12) + Row(6), ": upgraded"},
        // Block 2 refused ten times: each NAK is a lone byte, so each reply ends by the quiet time,
        // which the replay must let the run wait out.
        {"direct-naks-failed.jsonl", "direct.zal", 1,
         "Please Power Up the device. \n" + RULE + "\nC\n" + RULE + "\nReprogramming FAILED!\n", ": FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const FlashRun r = Flash(Replay(REPLAY_DIR + c.trace, REPLAY_DIR + c.image));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.log);
        EXPECT_NE(r.err.find(c.verdict), std::string::npos) << r.err;
        ExpectNoDeparture(r);
    }
}

TEST_F(ZalFlashTest, ARunThatDepartsFromItsRecordingFailsNamingTheCall) {
    const std::string directTrace = ReadWholeFile(REPLAY_DIR + "direct-upgraded.jsonl");
    const std::string directImage = ReadWholeFile(REPLAY_DIR + "direct.zal");
    ASSERT_FALSE(directTrace.empty());
    ASSERT_FALSE(directImage.empty());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = directTrace;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    std::string changedImage = directImage;
    changedImage[300] = static_cast<char>(changedImage[300] ^ 0x10);
    std::size_t cut = 0;
    for (int line = 0; line < 40; ++line) cut = directTrace.find('\n', cut) + 1;
    const std::string firstLines = directTrace.substr(0, cut);

    struct Case {
        const char* name;
        std::string trace;  // empty: the recorded one
        std::string image;  // empty: the recorded one
        std::string image_name;
        std::vector<std::string> said;
    };
    // clang-format off
    const Case cases[] = {
        // Image byte 300 is byte 47 of the third XMODEM block (after the 3-byte header).
        {"one byte of the image differs", "", changedImage, "changed.zal",
         {"departs from the recording at line 25: recorded FT_Write(asked 133, data 133 bytes, from byte 47 ",
          "made FT_Write(asked 133, data 133 bytes, from byte 47 ",
          "the run departed from the recorded trace at line 25 (FT_Write)"}},
        {"the recording ran at another rate", replaced("\"baud\":115200", "\"baud\":57600"), "", "direct.zal",
         {"at line 10: recorded FT_SetBaudRate(baud 57600), made FT_SetBaudRate(baud 115200)"}},
        {"a segmented image where a direct one was sent", "", ReadWholeFile(REPLAY_DIR + "segmented.chy"),
         "segmented.chy",
         {"at line 7: recorded FT_SetBitMode(mask 255, mode 0), made FT_EE_Program(pins [10,10,10,10], serial "
          "\"ZS000001\")"}},
        // The answers drive the run: a converter recorded in the bus configuration is one the
        // utility must set back, which this recording never did.
        {"the recorded converter answered other pins", replaced("\"pins\":[2,3,0,1]", "\"pins\":[10,10,10,10]"), "",
         "direct.zal", {"at line 7: recorded FT_SetBitMode(mask 255, mode 0), made FT_EE_Program(pins [2,3,0,1]"}},
        {"the recording stops short", firstLines, "", "direct.zal",
         {"departs from the recording after its last call (line 40): made FT_GetStatus()"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = c.trace.empty() ? REPLAY_DIR + "direct-upgraded.jsonl"
                                                  : Write("trace.jsonl", {c.trace.begin(), c.trace.end()});
        const std::string image =
            c.image.empty() ? REPLAY_DIR + "direct.zal" : Write(c.image_name, {c.image.begin(), c.image.end()});
        const FlashRun r = Flash(Replay(trace, image));
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        EXPECT_NE(r.err.find(": FAILED"), std::string::npos) << r.err;
        // Named once, where it happened; every call after it fails without another message.
        const std::size_t first = r.err.find("departs");
        EXPECT_EQ(r.err.find("departs", first + 1), std::string::npos) << r.err;
    }
}

// A field trace whose EOT write took its byte and failed (the cable pulled as it went): nobody
// heard the device acknowledge it, so the run fails, reads nothing more, and closes as recorded.
TEST_F(ZalFlashTest, ARecordedEndOfTransmissionWriteThatFailedReplaysToAFailure) {
    const std::string recorded = ReadWholeFile(REPLAY_DIR + "direct-upgraded.jsonl");
    const std::string eot =
        "{\"op\":\"FT_Write\",\"status\":0,\"t\":3.901562,\"asked\":1,\"written\":1,\"data\":\"04\"}\n";
    const std::size_t at = recorded.find(eot);
    const std::size_t close = recorded.find("{\"op\":\"FT_SetBitMode\"", at);
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    std::string failed = eot;
    failed.replace(failed.find("\"status\":0"), 10, "\"status\":4");
    const std::string text = recorded.substr(0, at) + failed + recorded.substr(close);
    const FlashRun r = Flash(Replay(Write("eot-pulled.jsonl", {text.begin(), text.end()}), REPLAY_DIR + "direct.zal"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Please Power Up the device. \n" + RULE + "\nC\n" + RULE + "\nReprogramming FAILED!\n");
    EXPECT_NE(r.err.find(": FAILED"), std::string::npos) << r.err;
    ExpectNoDeparture(r);
}

TEST_F(ZalFlashTest, ATraceRecordedFromTheSimulatedDeviceReplaysToTheSameRun) {
    struct Case {
        const char* name;
        std::string scenario;
        const char* image;
    };
    const Case cases[] = {
        {"direct", "", "samples/sample-direct.zal"},
        {"segmented", "", "samples/sample-segmented.chy"},
        {"segmented, converter without pin configuration", "Type = 0\n", "samples/sample-segmented.chy"},
        {"blocks refused", "NakBlock = 3:20\n", "samples/sample-direct.zal"},
        {"the EEPROM write failed", "Fail = FT_EE_Program:1\n", "samples/sample-segmented.chy"},
        {"the target never answers", "Silent = 1\n", "samples/sample-direct.zal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = (dir_ / "recorded.jsonl").string();
        const FlashRun recorded =
            Flash("--no-history " + Scenario(c.scenario) + " --trace " + Quoted(trace) + " " + c.image);
        const FlashRun replayed = Flash(Replay(trace, c.image));
        EXPECT_EQ(replayed.status, recorded.status) << recorded.err << replayed.err;
        EXPECT_EQ(replayed.out, recorded.out);
        ExpectNoDeparture(replayed);
    }
}

TEST_F(ZalFlashTest, TheTraceBeingReplayedIsNeverWrittenOver) {
    const std::string recorded = ReadWholeFile(REPLAY_DIR + "direct-upgraded.jsonl");
    const std::string trace = Write("field.jsonl", {recorded.begin(), recorded.end()});
    for (const std::string option : {"--trace ", "--history "}) {
        SCOPED_TRACE(option);
        const FlashRun r = FlashFrom(
            ZAL_BIN_DIR,
            "--device replay:" + Quoted(trace) + " " + option + Quoted(trace) + " " + Quoted(REPLAY_DIR + "direct.zal"),
            "");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("is the trace being replayed"), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(trace), recorded);
    }
}

TEST_F(ZalFlashTest, AFileThatIsNoTraceIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string text;  // the trace file's contents
        std::string said;
    };
    const Case cases[] = {
        {"empty", "", "it records no driver call"},
        {"not JSON", "hello\n", "line 1: not a JSON object"},
        {"a call without its fields",
         "{\"op\":\"FT_Purge\",\"status\":0,\"mask\":1}\n{\"op\":\"FT_Write\",\"status\":0,\"asked\":3}\n",
         "line 2: FT_Write has no \"data\""},
        {"a field of the wrong kind", "{\"op\":\"FT_SetBaudRate\",\"status\":0,\"baud\":-1}\n",
         "line 1: FT_SetBaudRate's \"baud\" is not a whole number"},
        {"more bytes read than asked", "{\"op\":\"FT_Read\",\"status\":0,\"asked\":1,\"data\":\"4142\"}\n",
         "line 1: FT_Read delivered more bytes than it was asked for"},
        {"cut off in the middle of a line", "{\"op\":\"FT_Purge\",\"status\":0,\"mask\":1}\n{\"op\":\"FT_Wr",
         "line 2: not a JSON object (the file ends in the middle of this line)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = Write("bad.jsonl", {c.text.begin(), c.text.end()});
        const FlashRun r = Flash(Replay(trace, "samples/sample-direct.zal"));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("zal-flash: device replay:" + trace + ": trace " + trace + ": " + c.said),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }

    const FlashRun folder = Flash(Replay(dir_.string(), "samples/sample-direct.zal"));
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("it is a directory"), std::string::npos) << folder.err;

    // Refused by its size, before a byte of it is read.
    const fs::path huge = dir_ / "huge.jsonl";
    std::ofstream(huge).put('{');
    fs::resize_file(huge, 128u * 1024 * 1024 + 1);
    const FlashRun large = Flash(Replay(huge.string(), "samples/sample-direct.zal"));
    EXPECT_EQ(large.status, 2);
    EXPECT_NE(large.err.find("larger than 128 MiB"), std::string::npos) << large.err;
}

}  // namespace
