// zal-flash on a production line: the `result` event and the history row of each verdict, several
// devices at once with a table of verdicts, JSON lines whatever bytes the device sends, the history
// shown back, and the bad input around them.
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "cli/zal_flash_fixture.h"
#include "history/upgrade_history.h"

namespace {

using Json = nlohmann::json;

class ZalFlashProduction : public ZalFlashTest {
protected:
    std::string History() const { return (dir_ / "history.sqlite").string(); }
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
            const Json parsed = Json::parse(line, nullptr, false);
            EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
            if (!parsed.is_discarded() && parsed.value("event", "") == event) found.push_back(parsed);
        }
        return found;
    }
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
    const Case cases[] = {
        {"ok", "Serial = OK000001\n", "", 0, "ok"},
        {"failed", "Silent = 1\n", "", 1, "failed"},
        {"not sent", "", "--applcode", 2, "not-sent"},
        {"no device", "Count = 0\n", "", 3, "no-device"},
    };
    const std::string image = Write("unit.chy", Segmented(1500, {{0, 1500, 0, 13, 1}}));
    const std::string direct = Write("unit.zal", std::vector<uint8_t>(700, 0x42));
    size_t rowsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.status == 1 ? direct : image;
        const FlashRun r = Flash("--json " + c.extra + " --device sim:" + ScenarioFile("s.ini", c.scenario) + " '" + file + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto results = Events(r.out, "result");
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
        std::string log;
        for (const Json& e : Events(r.out, "log")) log = e.value("reset", false) ? e["text"].get<std::string>() : log + e["text"].get<std::string>();
        EXPECT_EQ(row.log, log);
    }
}

TEST_F(ZalFlashProduction, FourDevicesAtOnceEndWithATableAndTheWorstStatus) {
    std::string devices;
    for (int i = 1; i <= 4; ++i) {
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
        const size_t row = r.out.find("\n" + device + " ");
        ASSERT_NE(row, std::string::npos) << r.out;
        const std::string line = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
        EXPECT_NE(line.find(i == 3 ? "no-device" : "ok"), std::string::npos) << line;
    }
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
    EXPECT_EQ(seen, (std::set<std::string>{a, b}));
    for (const Json& e : Events(r.out, "progress")) EXPECT_TRUE(e.contains("device") && e.contains("phase"));
}

// A script counts on one `result` per device, also for one that could not even be selected.
TEST_F(ZalFlashProduction, EveryDeviceGetsExactlyOneResultEvenWhenItCannotBeSelected) {
    const std::string missing = "sim:" + (dir_ / "no-such-scenario.ini").string();
    const FlashRun r = Flash("--json --device sim --device bogus:x --device " + missing + " samples/sample-direct.zal");
    EXPECT_EQ(r.status, 2) << r.err;
    std::map<std::string, std::string> statusOf;
    for (const Json& e : Events(r.out, "result")) {
        const std::string device = e.value("device", "");
        EXPECT_EQ(statusOf.count(device), 0u) << "a second result for " << device;
        statusOf[device] = e.value("status", "");
    }
    EXPECT_EQ(statusOf, (std::map<std::string, std::string>{{"sim", "ok"}, {"bogus:x", "not-sent"}, {missing, "not-sent"}}));
}

TEST_F(ZalFlashProduction, LogEventsCarryEveryByteTheDeviceSent) {
    // The banner in pieces (a scenario value holds about 60 escaped bytes); together with the
    // control bytes the log keeps, every byte from 0x02 to 0xFF.
    std::vector<std::pair<int, int>> ranges{{0x02, 0x20}};
    for (int from = 0x20; from < 0x100; from += 32) ranges.emplace_back(from, from + 32);
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(from);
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
            if (e.contains("text_hex")) {
                const std::string hex = e["text_hex"];
                text.clear();
                for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
            log += text;
        }
        EXPECT_NE(log.find(banner), std::string::npos) << "every byte kept\n" << ::testing::PrintToString(log);
    }
}

TEST_F(ZalFlashProduction, TheHistoryIsShownBackAsATableOrJson) {
    Flash("--device sim samples/sample-direct.zal");
    Flash("--device sim:" + ScenarioFile("s.ini", "Silent = 1\n") + " samples/sample-direct.zal");
    const FlashRun table = Flash("--show-history 1");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("failed (4, refused)"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find(" ok "), std::string::npos) << "only the last row";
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
    const std::string hostile = "evil\n2026-01-01T00:00:00Z  forged row\x1b[31m.zal";
    const std::string image = Write(hostile, std::vector<uint8_t>(200, 0x11));
    const FlashRun run = Flash("--device sim '" + image + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one summary line:\n" << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_NE(run.err.find("evil\\x0A2026"), std::string::npos) << run.err;

    const FlashRun table = Flash("--show-history 5");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 2) << "the header and one row:\n" << table.out;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
    EXPECT_NE(table.out.find("\\x1B[31m.zal"), std::string::npos) << table.out;
}
#endif

TEST_F(ZalFlashProduction, BadInputIsRefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"a device named twice", "--device sim --device sim samples/sample-direct.zal", 2},
        {"a history count that is no number", "--show-history many", 2},
        {"a history that is the firmware file", "--history samples/sample-direct.zal --device sim samples/sample-direct.zal", 2},
        {"a trace of several devices", "--trace t.jsonl --device sim --device sim:x.ini samples/sample-direct.zal", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlashRun r = Flash(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ZalFlashProduction, AHistoryThatCannotBeWrittenNeverChangesTheVerdict) {
    const std::string notOurs = (dir_ / "notes.txt").string();
    std::ofstream(notOurs) << std::string(2048, 'n');
    const FlashRun r = Flash("--history '" + notOurs + "' --device sim samples/sample-direct.zal");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("history was not written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(notOurs), std::string(2048, 'n'));
}

TEST_F(ZalFlashProduction, InfoAsJsonHoldsTheSameFacts) {
    const auto image = Segmented(3000, {{0, 1000, 0, 13, 1}, {0, 1000, 0, 12, 1}});
    const FlashRun r = Flash("--info --json '" + Write("image.chy", image) + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto facts = Events(r.out, "image");
    ASSERT_EQ(facts.size(), 1u) << r.out;
    EXPECT_EQ(facts[0]["kind"], "segmented");
    EXPECT_EQ(facts[0]["length"], 3000);
    EXPECT_EQ(facts[0]["comment"], "test image");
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
    if (json.out.empty()) {
        EXPECT_NE(plain.out.find("No FTDI converter"), std::string::npos);
    }
}

}  // namespace
