// zal-flash on a production line: the `result` event and the history row of each verdict, several
// devices at once with a table of verdicts, JSON lines whatever bytes the device sends, the history
// shown back, and the bad input around them.
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "cli/zal_flash_fixture.h"
#include "history/upgrade_history.h"
#include "upgrade/transfer_outcome.h"

namespace {

using Json = nlohmann::json;

// Runs zal-flash as a script on a production line would and compares what it tells in three
// places: its exit status, its JSON lines or tables, and the history database. Flash points
// ZAL_HISTORY at the file that History names, so Rows reads back what the runs of the same test
// recorded, unless a test passes another --history. Events picks one kind of event out of the
// output and at the same time fails the test on a line that is not JSON. The rows pile up within a
// test, since its runs share one history.
class ZalFlashProduction : public ZalFlashTest {
protected:
    std::string History() const { return (dir_ / "history.sqlite").string(); }
    // Returns at most 100 rows, oldest first: the tests take back() as the newest. A failed read
    // marks the test as failed but does not stop it, so callers that index the result check its
    // size first.
    std::vector<UpgradeRecord> Rows() const {
        std::vector<UpgradeRecord> rows;
        std::string error;
        EXPECT_TRUE(ReadLastUpgradeRecords(History(), 100, &rows, &error)) << error;
        return rows;
    }
    // Every line of out is one JSON object; the ones of the given event.
    static std::vector<Json> Events(const std::string& out, const std::string& event) {
        std::vector<Json> found;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            // With exceptions turned off, a bad line comes back as a discarded value, so it is
            // reported with its text and the remaining lines are still read.
            const Json parsed = Json::parse(line, nullptr, false);
            EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
            if (!parsed.is_discarded() && parsed.value("event", "") == event) found.push_back(parsed);
        }
        return found;
    }
    // Unlike Scenario, takes the file's name, so several devices can each have their own scenario
    // in one test, and returns the bare path for the caller to put after "sim:".
    std::string ScenarioFile(const std::string& name, const std::string& body) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << "[DEVICE]\n" << body;
        return path.string();
    }
};

TEST_F(ZalFlashProduction, EachVerdictHasItsResultEventAndItsHistoryRow) {
    struct Case {
        const char* name;
        std::string scenario;
        std::string extra;
        int status;
        const char* verdict;
    };
    // The expected exit status tells the verdicts apart: 0 ok, 1 failed, 2 not sent, 3 no device.
    // The third case needs no scenario keys, because --applcode with the segmented image is
    // already turned down.
    const Case cases[] = {
        {"ok", "Serial = OK000001\n", "", 0, "ok"},
        {"failed", "Silent = 1\n", "", 1, "failed"},
        {"not sent", "", "--applcode", 2, "not-sent"},
        {"no device", "Count = 0\n", "", 3, "no-device"},
    };
    // One segment covers the whole image. Its fourth value, address1, is 13; an entry with another
    // value there is not sent.
    const std::string image = Write("unit.chy", Segmented(1500, {{0, 1500, 0, 13, 1}}));
    const std::string direct = Write("unit.zal", std::vector<uint8_t>(700, 0x42));
    // Each case must add exactly one row, also those in which nothing was sent, so the count is
    // carried from one case to the next.
    size_t rowsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failing case sends the 700-byte direct image and the others the 1500-byte segmented
        // one; the length expected below follows the same condition.
        const std::string file = c.status == 1 ? direct : image;
        const FlashRun r =
            Flash("--json " + c.extra + " --device sim:" + ScenarioFile("s.ini", c.scenario) + " '" + file + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto results = Events(r.out, "result");
        // Has to stop the test on a mismatch, because results[0] is read next.
        ASSERT_EQ(results.size(), 1u) << r.out;
        const Json& result = results[0];
        EXPECT_EQ(result["status"], c.verdict);
        EXPECT_EQ(result["image"]["path"], file);
        EXPECT_EQ(result["image"]["length"], c.status == 1 ? 700 : 1500);
        EXPECT_EQ(result["image"]["sha256"].get<std::string>().size(), 64u);
        if (c.status == 0) {
            EXPECT_EQ(result["converter"], "OK000001");
        }
        // The class keeps its number and gains its name; a run that did not fail has none.
        EXPECT_EQ(result["class"], c.status == 1 ? 4 : 0);
        EXPECT_EQ(result["class_name"], c.status == 1 ? "refused" : "none");

        const auto rows = Rows();
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        rowsBefore = rows.size();
        const UpgradeRecord& row = rows.back();
        EXPECT_EQ(row.status, c.verdict);
        EXPECT_EQ(row.program, "zal-flash");
        EXPECT_EQ(row.imagePath, file);
        EXPECT_EQ(row.imageSha256, result["image"]["sha256"]);
        EXPECT_EQ(row.command, c.extra.empty() ? "reprogram" : "applcode");
        EXPECT_EQ(row.failureClass, result["class"]);
        // Rebuilds the log from its events: a text marked reset replaces what came before, and
        // other texts are appended. Texts "a", "b" and then "c" with reset give "c", which is what
        // the history row must hold.
        std::string log;
        for (const Json& e : Events(r.out, "log"))
            log = e.value("reset", false) ? e["text"].get<std::string>() : log + e["text"].get<std::string>();
        EXPECT_EQ(row.log, log);
    }
}

TEST_F(ZalFlashProduction, FourDevicesAtOnceEndWithATableAndTheWorstStatus) {
    std::string devices;
    for (int i = 1; i <= 4; ++i) {
        // The third device fails to open and ends with status 3 while the other three end with 0,
        // so the process must return 3, the worst of them.
        const std::string body = "Serial = UNIT000" + std::to_string(i) + "\n" + (i == 3 ? "Fail = FT_Open\n" : "");
        devices += " --device sim:" + ScenarioFile("unit" + std::to_string(i) + ".ini", body);
    }
    const FlashRun r = Flash(devices + " samples/sample-segmented.chy");
    EXPECT_EQ(r.status, 3) << r.err;
    for (int i = 1; i <= 4; ++i) {
        const std::string device = "sim:" + (dir_ / ("unit" + std::to_string(i) + ".ini")).string();
        if (i != 3) {
            EXPECT_NE(r.out.find("[" + device + "] " + Row(0).substr(0, Row(0).size() - 1)), std::string::npos)
                << "log lines carry their device";
        }
        // A table row starts with the device's name right after a line feed, while a log line
        // starts with "[", so this search cannot stop at a log line.
        const size_t row = r.out.find("\n" + device + " ");
        ASSERT_NE(row, std::string::npos) << r.out;
        // row is the position of the line feed before the table row. With line feeds at 10 and 50
        // this takes 39 characters from 11, the row without either line feed.
        const std::string line = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
        EXPECT_NE(line.find(i == 3 ? "no-device" : "ok"), std::string::npos) << line;
    }
    // The device that could not be opened has its row too.
    const auto rows = Rows();
    EXPECT_EQ(rows.size(), 4u);
}

TEST_F(ZalFlashProduction, JsonEventsOfSeveralDevicesCarryTheirDevice) {
    const std::string a = "sim:" + ScenarioFile("a.ini", "Serial = A\n");
    const std::string b = "sim:" + ScenarioFile("b.ini", "Serial = B\n");
    const FlashRun r = Flash("--json --device " + a + " --device " + b + " samples/sample-direct.zal");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto results = Events(r.out, "result");
    ASSERT_EQ(results.size(), 2u);
    std::set<std::string> seen;
    for (const Json& e : results) seen.insert(e["device"].get<std::string>());
    // Compared as sets, since two devices running at once may finish in either order.
    EXPECT_EQ(seen, (std::set<std::string>{a, b}));
    for (const Json& e : Events(r.out, "progress")) EXPECT_TRUE(e.contains("device") && e.contains("phase"));
}

// A script follows the bytes as they go: `progress` moves through every segment, also one at an
// offset that is no multiple of 96 (where the panel's display never moves), and ends at the image's
// length; never backwards.
TEST_F(ZalFlashProduction, JsonProgressFollowsTheBytesSentThroughEverySegment) {
    // The second segment starts at 500, which is 5 * 96 + 20, and runs to the image's end at 2000.
    const std::string image = Write("offset.chy", Segmented(2000, {{0, 500, 0, 13, 1}, {500, 1500, 0, 13, 2}}));
    const FlashRun r = Flash("--json --device sim '" + image + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint32_t> bytes;
    for (const Json& e : Events(r.out, "progress"))
        if (e.value("phase", "") == "sending") bytes.push_back(e.value("bytes", 0u));
    ASSERT_FALSE(bytes.empty()) << r.out;
    // Equal neighbours pass: a count may be repeated but must not drop.
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end())) << r.out;
    EXPECT_EQ(bytes.back(), 2000u) << r.out;
    // Without a value strictly between 500 and 2000, a jump from the end of the first segment
    // straight to the total would pass the two checks above.
    EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](uint32_t b) { return b > 500 && b < 2000; }))
        << "the second segment moves it: " << r.out;
}

// A reader takes "sending" for a unit that has begun (the station records a row for it): the first
// progress event, told while the converter is still being opened, says waiting.
TEST_F(ZalFlashProduction, JsonProgressSaysSendingOnlyOnceTheDeviceHasAsked) {
    // Which event comes first can depend on timing, so several runs give a wrong order more
    // chances to show.
    for (int run = 0; run < 5; ++run) {
        const FlashRun r = Flash("--json --device sim samples/sample-direct.zal");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto progress = Events(r.out, "progress");
        ASSERT_FALSE(progress.empty()) << r.out;
        EXPECT_EQ(progress.front().value("phase", ""), "waiting") << r.out;
    }
}

// A script counts on one `result` per device, also for one that could not even be selected.
TEST_F(ZalFlashProduction, EveryDeviceGetsExactlyOneResultEvenWhenItCannotBeSelected) {
    // This file is not created, so the device string is well formed but its scenario cannot be
    // read.
    const std::string missing = "sim:" + (dir_ / "no-such-scenario.ini").string();
    // One usable device, one of an unknown kind and one with a missing scenario. The usable one is
    // still upgraded and ends ok, yet the process returns 2 for the other two.
    const FlashRun r = Flash("--json --device sim --device bogus:x --device " + missing + " samples/sample-direct.zal");
    EXPECT_EQ(r.status, 2) << r.err;
    std::map<std::string, std::string> statusOf;
    for (const Json& e : Events(r.out, "result")) {
        const std::string device = e.value("device", "");
        // Checked before the assignment, which would otherwise hide a second result by overwriting
        // the first.
        EXPECT_EQ(statusOf.count(device), 0u) << "a second result for " << device;
        statusOf[device] = e.value("status", "");
    }
    EXPECT_EQ(statusOf,
              (std::map<std::string, std::string>{{"sim", "ok"}, {"bogus:x", "not-sent"}, {missing, "not-sent"}}));
}

TEST_F(ZalFlashProduction, LogEventsCarryEveryByteTheDeviceSent) {
    // The banner in pieces (a scenario value holds about 60 escaped bytes); together with the
    // control bytes the log keeps, every byte from 0x02 to 0xFF.
    std::vector<std::pair<int, int>> ranges{{0x02, 0x20}};
    // Seven ranges of 32 bytes, 0x20 to 0x3F up to 0xE0 to 0xFF; the upper bound is not included.
    // With the first range that makes eight runs.
    for (int from = 0x20; from < 0x100; from += 32) ranges.emplace_back(from, from + 32);
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(from);
        // The same bytes in two forms: banner holds them raw, for the comparison, and escaped
        // holds them as the scenario file spells them, so byte 0x41 is written as \x41.
        std::string banner, escaped;
        for (int b = from; b < to; ++b) {
            if (b == 0x04 || b == 0x06 || b == 0x15 || b == 0x18) continue;  // never shown in the log
            banner += static_cast<char>(b);
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            escaped += hex;
        }
        const FlashRun r = Flash("--json --device sim:" + ScenarioFile("bytes.ini", "Banner = " + escaped + "\n") +
                                 " samples/sample-direct.zal");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string log;
        for (const Json& e : Events(r.out, "log")) {
            std::string text = e["text"];
            // JSON text must be valid UTF-8, so raw bytes that are not travel as hex beside it.
            // Where text_hex is present it replaces the text: "ff41" becomes the two bytes 0xFF
            // and 0x41.
            if (e.contains("text_hex")) {
                const std::string hex = e["text_hex"];
                text.clear();
                for (size_t i = 0; i + 1 < hex.size(); i += 2)
                    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
            // Joined before the search, because the banner may be split over several log events.
            log += text;
        }
        EXPECT_NE(log.find(banner), std::string::npos) << "every byte kept\n" << ::testing::PrintToString(log);
    }
}

TEST_F(ZalFlashProduction, TheHistoryIsShownBackAsATableOrJson) {
    // The order matters: the good run comes first and the silent one last, so a history limited to
    // one row must show the failure and not the ok.
    Flash("--device sim samples/sample-direct.zal");
    Flash("--device sim:" + ScenarioFile("s.ini", "Silent = 1\n") + " samples/sample-direct.zal");
    const FlashRun table = Flash("--show-history 1");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("failed (4, refused)"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find(" ok "), std::string::npos) << "only the last row";
    // Without a count, both rows come back.
    const FlashRun json = Flash("--show-history --json");
    const auto rows = Events(json.out, "upgrade");
    ASSERT_EQ(rows.size(), 2u);
    std::set<std::string> names;
    for (const Json& row : rows) names.insert(row["class_name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"none", "refused"}));
}

#ifndef _WIN32  // a Windows file name holds neither a line feed nor an escape
// A history may come from anywhere, and a file name may hold any byte: shown back on a terminal,
// a line feed cannot forge a row and an escape sequence cannot reach the terminal.
TEST_F(ZalFlashProduction, NamesAreShownEscapedOnTheTerminal) {
    // Holds a line feed followed by text shaped like a history row, and an escape sequence that
    // sets a colour. The single quotes around the path below let the shell pass both through
    // unchanged.
    const std::string hostile = "evil\n2026-01-01T00:00:00Z  forged row\x1b[31m.zal";
    const std::string image = Write(hostile, std::vector<uint8_t>(200, 0x11));
    const FlashRun run = Flash("--device sim '" + image + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    // A line feed printed raw from the name would make this count 2.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one summary line:\n" << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    // The line feed must appear as the four characters \x0A, directly followed by the rest of the
    // name.
    EXPECT_NE(run.err.find("evil\\x0A2026"), std::string::npos) << run.err;

    const FlashRun table = Flash("--show-history 5");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 2) << "the header and one row:\n" << table.out;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
    EXPECT_NE(table.out.find("\\x1B[31m.zal"), std::string::npos) << table.out;
}
#endif

// Every failure class by its name, the same in the JSON result, in the history's JSON and in its
// table; the table below covers every class there is.
TEST_F(ZalFlashProduction, EveryFailureClassIsNamedInTheResultAndInTheHistory) {
    struct Case {
        int failureClass;
        const char* name;
        std::string scenario;
        const char* image;
    };
    // Class 1 has no entry, so FailureClassName must call it "unknown"; otherwise the coverage
    // loop below fails.
    const Case cases[] = {
        {0, "none", "", "samples/sample-direct.zal"},
        {2, "rate-refused", "Fail = FT_SetBaudRate:1\n", "samples/sample-direct.zal"},
        {3, "not-delivered", "Fail = FT_Write:5\n", "samples/sample-segmented.chy"},
        {4, "refused", "Silent = 1\n", "samples/sample-direct.zal"},
        {5, "no-reply", "Fail = FT_Read:5\n", "samples/sample-direct.zal"},
        {6, "no-end-reply", "Fail = FT_Write:130\n", "samples/sample-direct.zal"},
    };
    std::set<int> covered;
    for (const Case& c : cases) covered.insert(c.failureClass);
    // Asks for the name of each number from 0 to 63 and wants a case for each one that is not
    // "unknown", so a newly named class fails here until a case is added above.
    for (int failureClass = 0; failureClass < 64; ++failureClass) {
        if (std::string(FailureClassName(failureClass)) != "unknown") {
            EXPECT_EQ(covered.count(failureClass), 1u) << "class " << failureClass << " has no case";
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureClassName(c.failureClass), std::string(c.name));
        const FlashRun r = Flash("--json --device sim:" + ScenarioFile("class.ini", c.scenario) + " " + c.image);
        EXPECT_EQ(r.status, c.failureClass == 0 ? 0 : 1) << r.err;
        const auto results = Events(r.out, "result");
        ASSERT_EQ(results.size(), 1u) << r.out;
        EXPECT_EQ(results[0]["class"], c.failureClass);
        EXPECT_EQ(results[0]["class_name"], c.name);
        EXPECT_EQ(results[0]["status"], c.failureClass == 0 ? "ok" : "failed");

        // The history grows with each case, so only the newest row is asked for, the one this case
        // has just written.
        const auto rows = Events(Flash("--show-history 1 --json").out, "upgrade");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["class"], c.failureClass);
        EXPECT_EQ(rows[0]["class_name"], c.name);
        const std::string table = Flash("--show-history 1").out;
        // The verdict as the table prints it: class 4 gives "failed (4, refused)", and class 0
        // gives plain "ok" without a number.
        const std::string verdict =
            c.failureClass == 0 ? "ok" : "failed (" + std::to_string(c.failureClass) + ", " + c.name + ")";
        // The spaces on both sides tie the match to a whole column, so a short verdict such as
        // "ok" is not found inside another word.
        EXPECT_NE(table.find("  " + verdict + " "), std::string::npos) << table;
    }
}

// A value longer than its column (a device string of a thousand characters) is cut with an
// ellipsis, so every column stays in its place; --json has it whole.
TEST_F(ZalFlashProduction, LongValuesAreCutInTheHistoryTableAndWholeInJson) {
    // Rows are written straight to the history here, without a run, because the test needs values
    // longer than the simulated device would conveniently give.
    UpgradeRecord record = NewUpgradeRecord("zal-flash", "sim:" + std::string(1000, 'd') + "/unit.ini",
                                            "/srv/fw/image.zal", nullptr, 0, true, false);
    // The two-byte character at the end lies far beyond the cut, so only the JSON check at the end
    // of the test sees it.
    record.converter = "ZS" + std::string(300, '7') + "ü";
    record.status = "failed";
    record.failureClass = 3;
    std::string error;
    ASSERT_TRUE(AppendUpgradeRecord((dir_ / "history.sqlite").string(), record, &error)) << error;
    // The same record is changed and appended again as the second row, under an id of its own.
    record.upgradeId = NewUpgradeId();
    record.device = "sim";
    record.converter = "ZS000001";
    record.status = "ok";
    record.failureClass = 0;
    ASSERT_TRUE(AppendUpgradeRecord((dir_ / "history.sqlite").string(), record, &error)) << error;

    const FlashRun table = Flash("--show-history 5");
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> lines;
    std::istringstream in(table.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The header and two rows; the checks below index all three.
    ASSERT_EQ(lines.size(), 3u) << table.out;
    // Characters, not bytes, to where each column starts: the converter, the hash, the verdict and
    // the image start where the header says.
    const auto column = [](const std::string& line, const std::string& text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the
        // three-byte ellipsis counts as one. Counting bytes would put the columns after a cut
        // value two places too far right for each ellipsis.
        const size_t at = line.find(text);
        if (at == std::string::npos) return std::string::npos;
        size_t characters = 0;
        for (size_t i = 0; i < at; ++i) characters += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        return characters;
    };
    // The search includes the two spaces that separate columns, and the 2 skips them again to
    // reach the value itself.
    EXPECT_EQ(column(lines[1], "  ZS") + 2, column(lines[0], "CONVERTER"));
    EXPECT_EQ(column(lines[1], "  failed (3, not-delivered)") + 2, column(lines[0], "VERDICT"));
    // The path as made absolute: /srv/fw/image.zal, or C:\\srv\\fw\\image.zal on Windows.
    const size_t drive = lines[1].find(":\\srv") != std::string::npos ? 2 : 0;
    // "srv" follows the leading slash, hence the 1. With a drive such as "C:" in front, two more
    // characters come first and the offset is 3.
    EXPECT_EQ(column(lines[1], "srv"), column(lines[0], "IMAGE") + drive + 1);
    EXPECT_EQ(column(lines[2], "  ok ") + 2, column(lines[0], "VERDICT"));
    EXPECT_EQ(column(lines[2], "srv"), column(lines[1], "srv"));
    // The ellipsis must end the value, with the column separator right behind it.
    EXPECT_NE(lines[1].find("dddd\u2026  "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("7777\u2026  "), std::string::npos) << lines[1];
    // The device alone is over 1000 bytes long, so an uncut value cannot pass.
    EXPECT_LT(lines[1].size(), 200u) << lines[1];

    const auto rows = Events(Flash("--show-history 5 --json").out, "upgrade");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["device"], "sim:" + std::string(1000, 'd') + "/unit.ini");
    EXPECT_EQ(rows[0]["converter"], "ZS" + std::string(300, '7') + "ü");
}

// Every column of a row as --show-history gives it: each JSON key in its place with the field it
// names (texts that are not UTF-8 with their bytes beside), and the table's columns, header and
// widths, to the byte.
TEST_F(ZalFlashProduction, EveryFieldOfARowIsShownInItsPlace) {
    // The fields that would differ from run to run, such as the id, times, host and user, are
    // overwritten with fixed values so the output can be compared byte for byte. The image kind is
    // not set here: "direct" comes from NewUpgradeRecord.
    UpgradeRecord record = NewUpgradeRecord("zal-flash", "sim", "image.zal", nullptr, 0, true, false);
    record.upgradeId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    record.station = "line-3";
    record.startedAt = "2026-03-01T08:00:00Z";
    record.endedAt = "2026-03-01T08:00:42Z";
    record.version = "9.9.9";
    record.host = "bench";
    record.user = "op";
    // The byte 0xFF is not valid UTF-8. In the JSON it becomes the replacement character (EF BF
    // BD) and device_hex carries the original bytes, where "ff" follows 73696d3a for "sim:". The
    // table prints the byte as it is and counts it as one character.
    record.device = std::string("sim:\xff/u.ini");
    record.converter = "A10K3XYZ";
    record.imagePath = "/srv/fw/image.zal";
    record.imageSha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    record.imageLength = 4096;
    record.command = "applcode";
    record.status = "failed";
    record.failureClass = 4;
    record.log = "line one\n";
    record.fixture = "F2";
    std::string error;
    ASSERT_TRUE(AppendUpgradeRecord(History(), record, &error)) << error;

    const FlashRun json = Flash("--show-history 1 --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(
        json.out,
        "{\"event\":\"upgrade\",\"id\":1,\"upgrade_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
        "\"station\":\"line-3\",\"started_at\":\"2026-03-01T08:00:00Z\",\"ended_at\":\"2026-03-01T08:00:42Z\","
        "\"program\":\"zal-flash\",\"version\":\"9.9.9\",\"host\":\"bench\",\"user\":\"op\","
        "\"device\":\"sim:\xef\xbf\xbd/u.ini\",\"device_hex\":\"73696d3aff2f752e696e69\",\"converter\":\"A10K3XYZ\","
        "\"image_path\":\"/srv/fw/image.zal\","
        "\"image_sha256\":\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\","
        "\"image_kind\":\"direct\",\"image_length\":4096,\"command\":\"applcode\",\"status\":\"failed\","
        "\"class\":4,\"class_name\":\"refused\",\"log\":\"line one\\n\"}\n");

    const FlashRun table = Flash("--show-history 1");
    ASSERT_EQ(table.status, 0) << table.err;
    // The table shows the first 12 digits of the hash and leaves out the command and the log,
    // which the JSON has.
    EXPECT_EQ(
        table.out,
        "TIME (UTC)            DEVICE                    CONVERTER         SHA-256       VERDICT                    "
        "IMAGE\n"
        "2026-03-01T08:00:00Z  sim:\xff/u.ini               A10K3XYZ          0123456789ab  failed (4, refused)        "
        "/srv/fw/image.zal\n");
}

TEST_F(ZalFlashProduction, BadInputIsRefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"a device named twice", "--device sim --device sim samples/sample-direct.zal", 2},
        {"a history count that is no number", "--show-history many", 2},
        {"a history that is the firmware file",
         "--history samples/sample-direct.zal --device sim samples/sample-direct.zal", 2},
        {"a trace of several devices", "--trace t.jsonl --device sim --device sim:x.ini samples/sample-direct.zal", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlashRun r = Flash(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Messages belong on standard error: a script reading standard output must find nothing
        // there after a refusal.
        EXPECT_EQ(r.out, "");
    }
    // Checked after the loop, so a row left by any of the cases that use the test's own history
    // fails it.
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ZalFlashProduction, AHistoryThatCannotBeWrittenNeverChangesTheVerdict) {
    const std::string notOurs = (dir_ / "notes.txt").string();
    // 2048 bytes of plain text, which is no SQLite database. The file must be left as it was,
    // while the upgrade itself still ends with 0 and the trouble is only told on standard error.
    std::ofstream(notOurs) << std::string(2048, 'n');
    const FlashRun r = Flash("--history '" + notOurs + "' --device sim samples/sample-direct.zal");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("history was not written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(notOurs), std::string(2048, 'n'));
}

TEST_F(ZalFlashProduction, InfoAsJsonHoldsTheSameFacts) {
    // The two segments differ in address1, 13 and 12, so the first entry is reported as sent and
    // the second gives its reason.
    const auto image = Segmented(3000, {{0, 1000, 0, 13, 1}, {0, 1000, 0, 12, 1}});
    const FlashRun r = Flash("--info --json '" + Write("image.chy", image) + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto facts = Events(r.out, "image");
    ASSERT_EQ(facts.size(), 1u) << r.out;
    EXPECT_EQ(facts[0]["kind"], "segmented");
    EXPECT_EQ(facts[0]["length"], 3000);
    EXPECT_EQ(facts[0]["comment"], "test image");
    // Eight entries although two segments were given: the unused places of the table are listed
    // too.
    ASSERT_EQ(facts[0]["entries"].size(), 8u);
    EXPECT_EQ(facts[0]["entries"][0]["sent"], true);
    EXPECT_EQ(facts[0]["entries"][1]["why_not"], "address1 is not 13");
}

TEST_F(ZalFlashProduction, ListingWithNothingAttachedSaysSo) {
    const FlashRun plain = Flash("--list");
    EXPECT_EQ(plain.status, 0);
    const FlashRun json = Flash("--list --json");
    EXPECT_EQ(json.status, 0);
    // Whatever is attached to this machine: each line a device with the string that selects it.
    for (const Json& e : Events(json.out, "device")) EXPECT_FALSE(e.value("device", "").empty());
    // An empty JSON listing means that no device was found, and just then must the plain listing
    // say so. With a converter attached, the test checks the device strings instead.
    if (json.out.empty()) {
        EXPECT_NE(plain.out.find("No FTDI converter"), std::string::npos);
    }
}

}  // namespace
