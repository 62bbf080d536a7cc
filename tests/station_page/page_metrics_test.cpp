// /metrics counts each unit once, however often the board is read, and however long it runs.
#include "programs/station/page/page_metrics.h"

#include <gtest/gtest.h>

namespace {

UnitSummary Unit(const std::string& id, const char* status, double seconds) {
    UnitSummary u;
    u.upgradeId = id;
    u.status = status;
    // Any status but ok gets the class refused, so the two ended kinds below land under different
    // keys.
    u.className = std::string(status) == "ok" ? "none" : "refused";
    u.seconds = seconds;
    return u;
}

}  // namespace

TEST(PageMetrics, CountsEachEndedUnitOnceAndForgetsWhatLeftTheBoard) {
    UnitTally tally;
    // A running unit must add nothing: the count of 3 below is a, b and c, each taken when it
    // ended.
    tally.Take({Unit("a", "running", 1)});
    tally.Take({Unit("a", "ok", 3), Unit("b", "failed", 25)});
    // a and b are still on the board with the same end, so this read may add c alone.
    tally.Take({Unit("c", "ok", 0.5), Unit("a", "ok", 3), Unit("b", "failed", 25)});
    tally.Take({Unit("c", "ok", 0.5)});  // a and b have left the board: not counted again, not remembered
    UnitTally::Figures f = tally.Read();
    EXPECT_EQ(f.count, 3u);
    // 3 s for a, 25 s for b and 0.5 s for c.
    EXPECT_DOUBLE_EQ(f.secondsSum, 28.5);
    EXPECT_EQ((f.byStatusAndClass[{"ok", "none"}]), 2u);
    EXPECT_EQ((f.byStatusAndClass[{"failed", "refused"}]), 1u);

    FixtureSnapshot fixture;
    fixture.number = 1;
    fixture.name = "say \"hi\"\\\n";
    std::string text = MetricsText({fixture}, f);
    // Buckets are cumulative: 0.5 s fits in 1, 0.5 and 3 fit in 5, and all three fit in 30 and
    // +Inf.
    EXPECT_NE(text.find("zal_station_unit_duration_seconds_bucket{le=\"1\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("zal_station_unit_duration_seconds_bucket{le=\"5\"} 2\n"), std::string::npos);
    EXPECT_NE(text.find("zal_station_unit_duration_seconds_bucket{le=\"30\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("zal_station_unit_duration_seconds_bucket{le=\"+Inf\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("name=\"say \\\"hi\\\"\\\\\\n\""), std::string::npos);
}
