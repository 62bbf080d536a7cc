/*
 * Turns the board's ended units into running totals and writes them, with the fixtures' present
 * state, as Prometheus text. Take folds a batch of units into figures_ under the mutex, using
 * counted_ to pass over ids from the batch before; Read hands out a copy under the same mutex.
 * MetricsText keeps no state and takes no lock, as it formats only the copies it is given. A
 * caller that wants current figures calls Take before Read.
 */
#include "programs/station/page/page_metrics.h"

#include <cstdio>

namespace {

// A label value as the text format wants it: backslash, double quote and line feed escaped.
std::string Label(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Number(double value) {
    char text[64];
    // 17 significant digits are enough to read back the same double, at the price of output such
    // as 0.10000000000000001 for 0.1.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A fixture gets one sample per entry here; an activity absent from the list would leave its
// fixture with 0 in every state.
const FixtureActivity kActivities[] = {
    FixtureActivity::WaitingForUnit, FixtureActivity::WaitingForStart, FixtureActivity::Paused,
    FixtureActivity::Connecting,     FixtureActivity::Sending,         FixtureActivity::Pause,
    FixtureActivity::Draining,       FixtureActivity::Stopped,
};

}  // namespace

const std::vector<double>& UnitTally::DurationBuckets() {
    static const std::vector<double> buckets = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1800};
    return buckets;
}

void UnitTally::Take(const std::vector<UnitSummary>& units) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Twelve counts for eleven bounds: the extra one takes the units longer than 1800 seconds.
    if (figures_.bucketCounts.empty()) figures_.bucketCounts.assign(DurationBuckets().size() + 1, 0);
    std::set<std::string> stillKept;
    for (const UnitSummary& unit : units) {
        // A running unit has no final status or duration to count yet, and one without an id could
        // not be recognised at the next call.
        if (unit.status == "running" || unit.upgradeId.empty()) continue;
        // Noted before the check below, so a unit counted earlier stays remembered while the board
        // lists it.
        stillKept.insert(unit.upgradeId);
        if (counted_.count(unit.upgradeId)) continue;
        figures_.byStatusAndClass[{unit.status, unit.className}]++;
        // The bounds are inclusive, as le means less or equal: 10 seconds stops at index 3 (bound
        // 10), 10.5 at index 4 (bound 20), and 2000 runs on to index 11, past the last bound.
        size_t bucket = 0;
        while (bucket < DurationBuckets().size() && unit.seconds > DurationBuckets()[bucket]) bucket++;
        figures_.bucketCounts[bucket]++;
        figures_.count++;
        figures_.secondsSum += unit.seconds;
    }
    counted_.swap(stillKept);
}

UnitTally::Figures UnitTally::Read() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Figures figures = figures_;
    // Before the first Take the counts are still empty; MetricsText indexes them without a check,
    // so they get their zeros here.
    if (figures.bucketCounts.empty()) figures.bucketCounts.assign(DurationBuckets().size() + 1, 0);
    return figures;
}

std::string MetricsText(const std::vector<FixtureSnapshot>& fixtures, const UnitTally::Figures& figures) {
    std::string out;
    out += "# HELP zal_station_units_total Units ended since the station started, by status and failure class.\n";
    out += "# TYPE zal_station_units_total counter\n";
    for (const auto& [key, count] : figures.byStatusAndClass)
        out += "zal_station_units_total{status=\"" + Label(key.first) + "\",class=\"" + Label(key.second) + "\"} " +
               std::to_string(count) + "\n";

    out += "# HELP zal_station_unit_duration_seconds How long the units ended since the station started took.\n";
    out += "# TYPE zal_station_unit_duration_seconds histogram\n";
    // The format wants a bucket to include the ones below it: stored counts 1, 0, 2 are written as
    // 1, 1, 3. The +Inf line uses count, which also covers the extra last bucket.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < UnitTally::DurationBuckets().size(); i++) {
        cumulative += figures.bucketCounts[i];
        out += "zal_station_unit_duration_seconds_bucket{le=\"" + Number(UnitTally::DurationBuckets()[i]) + "\"} " +
               std::to_string(cumulative) + "\n";
    }
    out += "zal_station_unit_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(figures.count) + "\n";
    out += "zal_station_unit_duration_seconds_sum " + Number(figures.secondsSum) + "\n";
    out += "zal_station_unit_duration_seconds_count " + std::to_string(figures.count) + "\n";

    out += "# HELP zal_station_fixture_state What each fixture is doing now (1 for its state, 0 for the others).\n";
    out += "# TYPE zal_station_fixture_state gauge\n";
    for (const FixtureSnapshot& f : fixtures)
        for (FixtureActivity activity : kActivities)
            out += "zal_station_fixture_state{fixture=\"" + std::to_string(f.number) + "\",name=\"" + Label(f.name) +
                   "\",state=\"" + FixtureActivityName(activity) + "\"} " + (f.activity == activity ? "1" : "0") + "\n";

    out += "# HELP zal_station_fixture_units_today Units ended on each fixture since local midnight, by verdict.\n";
    out += "# TYPE zal_station_fixture_units_today gauge\n";
    for (const FixtureSnapshot& f : fixtures) {
        std::string labels = "fixture=\"" + std::to_string(f.number) + "\",name=\"" + Label(f.name) + "\"";
        out += "zal_station_fixture_units_today{" + labels + ",verdict=\"ok\"} " + std::to_string(f.okToday) + "\n";
        out += "zal_station_fixture_units_today{" + labels + ",verdict=\"failed\"} " + std::to_string(f.failedToday) +
               "\n";
    }

    out +=
        "# HELP zal_station_fixture_first_pass_yield Share of today's units on the fixture that passed at the first "
        "attempt.\n";
    out += "# TYPE zal_station_fixture_first_pass_yield gauge\n";
    // A negative yield stands for no value: the fixture is left out here instead of showing a
    // false share.
    for (const FixtureSnapshot& f : fixtures)
        if (f.firstPassYield >= 0)
            out += "zal_station_fixture_first_pass_yield{fixture=\"" + std::to_string(f.number) + "\",name=\"" +
                   Label(f.name) + "\"} " + Number(f.firstPassYield) + "\n";
    return out;
}
