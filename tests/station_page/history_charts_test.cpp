// The history page's figures from the records, and the charts drawn from them.
#include "programs/station/page/history_charts.h"

#include <gtest/gtest.h>

namespace {

// Every row gets an endedAt, even the "running" one below (0 seconds, so it ends when it starts);
// what marks that row as unfinished is its status, not an empty end time. The fixture field stays
// unset, so the figures fall back on the device to tell rows apart.
UpgradeRecord Record(const std::string& station, const std::string& device, const std::string& converter,
                     const std::string& started, int seconds, const std::string& status, int failureClass = 0) {
    UpgradeRecord r;
    r.station = station;
    r.device = device;
    r.converter = converter;
    r.startedAt = started;
    // The start must parse: a bad text gives -1, and with 12 seconds added the row would quietly
    // end at 1970-01-01T00:00:11Z. gmtime keeps the end in UTC like the start, so the difference
    // is exactly the seconds passed in.
    std::time_t end = ParseUtcIso8601(started) + seconds;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&end));
    r.endedAt = text;
    r.status = status;
    r.failureClass = failureClass;
    return r;
}

}  // namespace

TEST(HistoryCharts, ReadsTheHistorysTimes) {
    EXPECT_EQ(ParseUtcIso8601("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(ParseUtcIso8601("2026-12-17T20:14:55Z"), 1797538495);
    // A leap day: 59 days after 1 January 2024, at noon.
    EXPECT_EQ(ParseUtcIso8601("2024-02-29T12:00:00Z"), 1709208000);
    EXPECT_EQ(ParseUtcIso8601("yesterday"), -1);
    // Month 13 is refused with -1 rather than carried over into January 2025.
    EXPECT_EQ(ParseUtcIso8601("2024-13-01T00:00:00Z"), -1);
}

TEST(HistoryCharts, CountsUnitsPerHourYieldsClassesAndDurations) {
    const std::time_t now = ParseUtcIso8601("2026-12-17T20:30:00Z");
    const std::vector<UpgradeRecord> records = {
        Record("st1", "sim:1", "A1", "2026-12-17T20:01:00Z", 12, "failed", 4),  // a first attempt fails
        Record("st1", "sim:1", "A1", "2026-12-17T20:05:00Z", 12, "ok"),         // its retry is no first pass
        Record("st1", "sim:1", "A1", "2026-12-17T19:10:00Z", 3, "ok"),          // earlier, though listed later
        Record("st1", "sim:2", "", "2026-12-17T19:20:00Z", 45, "no-device", 3),
        Record("st2", "sim:1", "B1", "2026-12-16T10:00:00Z", 400, "ok"),     // outside the 24 hours
        Record("st2", "sim:1", "B2", "2026-12-17T20:10:00Z", 0, "running"),  // not ended: left out
    };
    HistoryFigures f = ComputeHistoryFigures(records, now);
    // Six rows less the running one. This total counts attempts, the retry and the 400 s row of
    // the day before included, so the hourly bars add up to 4 and the units per station to 3 + 1.
    EXPECT_EQ(f.units, 5);
    ASSERT_EQ(f.perHour.size(), 24u);
    EXPECT_EQ(f.perHour[23].ok, 1);  // 20:00-21:00
    EXPECT_EQ(f.perHour[23].failed, 1);
    EXPECT_EQ(f.perHour[22].ok, 1);  // 19:00-20:00
    EXPECT_EQ(f.perHour[22].failed, 1);

    // A row that follows a failure on the same station, device and converter belongs to the same
    // unit. The ok at 20:05 is thus folded into the unit that failed at 20:01, and the first-pass
    // yield is 1 of 3.
    const auto& st1 = f.perStation.at("st1");
    EXPECT_EQ(st1.units, 3);  // 19:10, 20:01 and sim:2; not the retry at 20:05
    EXPECT_EQ(st1.firstPassOk, 1);
    EXPECT_EQ(f.perStation.at("st2").units, 1);
    // The key joins station and device with a UTF-8 middle dot. The station has to be in it, as
    // st2 has a sim:1 of its own.
    EXPECT_EQ(f.perFixture.at("st1 \xC2\xB7 sim:1").units, 2);
    // A station's rows are told apart by their fixture, not the device.
    auto left = records[0];
    left.fixture = "1";
    EXPECT_EQ(ComputeHistoryFigures({left}, now).perFixture.count("st1 \xC2\xB7 fixture 1"), 1u);

    EXPECT_EQ(f.failureClasses.at("refused"), 1);
    EXPECT_EQ(f.failureClasses.at("not-delivered"), 1);

    // One bin more than there are edges: the last takes whatever lies beyond the final edge, here
    // 400 s. Attempts are counted, so the 12 s retry has its place beside the 12 s failure.
    ASSERT_EQ(f.durations.size(), DurationBinEdges().size() + 1);
    EXPECT_EQ(f.durations[0].ok, 1);  // 3 s
    EXPECT_EQ(f.durations[2].ok, 1);  // 12 s
    EXPECT_EQ(f.durations[2].failed, 1);
    EXPECT_EQ(f.durations[4].failed, 1);  // 45 s
    EXPECT_EQ(f.durations.back().ok, 1);  // 400 s
}

TEST(HistoryCharts, DrawsOutsideTextAsText) {
    const std::time_t now = ParseUtcIso8601("2026-12-17T20:30:00Z");
    auto hostile = Record("<script>alert(1)</script>", "sim:<img src=x>", "C1", "2026-12-17T20:01:00Z", 5, "ok");
    std::string page = HistoryPageHtml("Station <b>", "the station's history", {hostile}, "bad <file>", now);
    // These searches cover the whole page, so they also fail if the page gains a script, img or
    // plain b tag of its own.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("bad &lt;file&gt;"), std::string::npos);
    // The only record is an ok, so the classes chart must keep its place even with no failure to
    // show.
    for (const char* chart : {"per-hour", "yield-fixture", "yield-station", "classes", "durations"})
        EXPECT_NE(page.find(std::string("id=\"") + chart + "\""), std::string::npos) << chart;
    EXPECT_NE(page.find("<svg"), std::string::npos);
}
