/*
 * Counts upgrade records into hourly, yield, failure and duration figures and writes them as an
 * HTML page with inline SVG charts. ComputeHistoryFigures makes a single pass over the records in
 * order of their start, because whether a unit is a first attempt depends on the verdict before it
 * on the same fixture. HistoryPageHtml calls it and hands the figures to ColumnsSvg for stacked
 * columns and, partly by way of YieldBars, to BarsSvg for horizontal bars. The drawing helpers
 * take raw names and labels and escape them where they enter the markup, so callers must not
 * escape them first.
 */
#include "programs/station/page/history_charts.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "programs/station/page/page_api.h"
#include "upgrade/transfer_outcome.h"

namespace {

const char* const kOkColour = "#0b7a2a";
const char* const kFailColour = "#c0161d";

// Days from 1970-01-01 to a Gregorian date, without the system's time zone. The year is counted
// from March, which puts the leap day at its end, and is split into eras of 400 years, or 146097
// days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
// 135080 - 719468 is 0. The y - 399 makes the division round down for negative years.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::tm LocalTime(std::time_t when) {
    static std::mutex mutex;  // std::localtime's result is shared
    std::lock_guard<std::mutex> lock(mutex);
    // The result is copied while the lock is held, as the next call may overwrite it; a time that
    // cannot be converted gives an all-zero tm.
    std::tm* tm = std::localtime(&when);
    return tm ? *tm : std::tm{};
}

std::string Percent(int part, int whole) {
    // With nothing to count there is no share, so a dash stands in its place and the division by
    // zero is avoided.
    if (whole == 0) return "\xE2\x80\x93";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / whole);
    return text;
}

std::string Num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

struct Bar {
    std::string label;
    double value = 0;  // 0..max
    std::string valueText;
    const char* colour = kOkColour;
};

// Horizontal bars, one a row, labelled on the left, the figure on the right.
std::string BarsSvg(const std::string& name, const std::vector<Bar>& bars, double max) {
    if (bars.empty()) return "<p class=\"note\">No units yet.</p>";
    const int rowHeight = 30, labelWidth = 260, barWidth = 260, width = labelWidth + barWidth + 150;
    int height = rowHeight * static_cast<int>(bars.size()) + 10;
    std::string svg =
        "<svg role=\"img\" aria-label=\"" + HtmlEscape(name) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
        std::to_string(height) +
        "\" xmlns=\"http://www.w3.org/2000/svg\" font-size=\"15\" font-family=\"DejaVu Sans, sans-serif\">";
    for (size_t i = 0; i < bars.size(); i++) {
        int y = 5 + rowHeight * static_cast<int>(i);
        // A value above max is held at the full width, and a max of 0 draws no length instead of
        // dividing by it. A share of 0.95 with max 1 gives 0.95 * 260 = 247 units.
        double w = max > 0 ? barWidth * std::min(1.0, bars[i].value / max) : 0;
        // The label is shortened before it is escaped, so the cut cannot fall inside an entity;
        // the title element keeps the full text for the pointer.
        std::string label = bars[i].label.size() > 40 ? bars[i].label.substr(0, 38) + "\xE2\x80\xA6" : bars[i].label;
        svg += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 19) +
               "\" text-anchor=\"end\"><title>" + HtmlEscape(bars[i].label) + "</title>" + HtmlEscape(label) +
               "</text>";
        svg += "<rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) + "\" width=\"" + Num(w) +
               "\" height=\"" + std::to_string(rowHeight - 8) + "\" fill=\"" + bars[i].colour + "\"/>";
        svg += "<text x=\"" + Num(labelWidth + w + 6) + "\" y=\"" + std::to_string(y + 19) + "\">" +
               HtmlEscape(bars[i].valueText) + "</text>";
    }
    return svg + "</svg>";
}

// Columns of ok (bottom, green) and failed (top, red) units.
std::string ColumnsSvg(const std::string& name, const std::vector<HistoryFigures::Pair>& columns,
                       const std::vector<std::string>& labels) {
    int max = 0;
    for (const auto& c : columns) max = std::max(max, c.ok + c.failed);
    const int left = 44, top = 10, plotHeight = 180, width = 600, bottom = 40;
    // Columns share the 546 units left of 600 after the margins: 24 hours get 22.75 each, 8
    // duration bins 68.25. The lower bound of 1 covers an empty list.
    const double columnWidth = double(width - left - 10) / std::max<size_t>(1, columns.size());
    std::string svg =
        "<svg role=\"img\" aria-label=\"" + HtmlEscape(name) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
        std::to_string(top + plotHeight + bottom) +
        "\" xmlns=\"http://www.w3.org/2000/svg\" font-size=\"13\" font-family=\"DejaVu Sans, sans-serif\">";
    // Heights are divided by at least 1, so a chart without units stays flat, while its axis label
    // still shows the true maximum of 0.
    int scale = std::max(1, max);
    svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + plotHeight) + "\" x2=\"" +
           std::to_string(width - 10) + "\" y2=\"" + std::to_string(top + plotHeight) + "\" stroke=\"#555\"/>";
    svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(top + 10) + "\" text-anchor=\"end\">" +
           std::to_string(max) + "</text>";
    svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(top + plotHeight) +
           "\" text-anchor=\"end\">0</text>";
    for (size_t i = 0; i < columns.size(); i++) {
        double x = left + columnWidth * i + 2, w = std::max(1.0, columnWidth - 4);
        // Both parts use the same scale, so the highest column fills the plot. With scale 4, 3 ok
        // and 1 failed give heights 135 and 45; the ok part starts at y 55 and the failed part
        // stands on it, from y 10 to 55. SVG's y grows downwards, hence the subtractions from
        // base.
        double okHeight = double(plotHeight) * columns[i].ok / scale;
        double failHeight = double(plotHeight) * columns[i].failed / scale;
        double base = top + plotHeight;
        std::string tip = "<title>" + HtmlEscape(i < labels.size() ? labels[i] : "") + ": " +
                          std::to_string(columns[i].ok) + " ok, " + std::to_string(columns[i].failed) +
                          " failed</title>";
        if (columns[i].ok)
            svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(base - okHeight) + "\" width=\"" + Num(w) + "\" height=\"" +
                   Num(okHeight) + "\" fill=\"" + kOkColour + "\">" + tip + "</rect>";
        if (columns[i].failed)
            svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(base - okHeight - failHeight) + "\" width=\"" + Num(w) +
                   "\" height=\"" + Num(failHeight) + "\" fill=\"" + kFailColour + "\">" + tip + "</rect>";
        // Every label where there is room, else every third.
        if (i < labels.size() && (columns.size() <= 12 || i % 3 == 0))
            svg += "<text x=\"" + Num(x + w / 2) + "\" y=\"" + std::to_string(top + plotHeight + 18) +
                   "\" text-anchor=\"middle\">" + HtmlEscape(labels[i]) + "</text>";
    }
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + plotHeight + 26) +
           "\" width=\"12\" height=\"12\" fill=\"" + kOkColour + "\"/><text x=\"" + std::to_string(left + 16) +
           "\" y=\"" + std::to_string(top + plotHeight + 37) + "\">ok</text>";
    svg += "<rect x=\"" + std::to_string(left + 60) + "\" y=\"" + std::to_string(top + plotHeight + 26) +
           "\" width=\"12\" height=\"12\" fill=\"" + kFailColour + "\"/><text x=\"" + std::to_string(left + 76) +
           "\" y=\"" + std::to_string(top + plotHeight + 37) + "\">failed</text>";
    return svg + "</svg>";
}

std::vector<Bar> YieldBars(const std::map<std::string, HistoryFigures::Yield>& yields) {
    std::vector<Bar> bars;
    for (const auto& [name, y] : yields) {
        // The colour is chosen from the unrounded share: 19 of 20 is 0.95 and green, 18 of 19 is
        // about 0.947 and red. An entry without units would count as 0.
        double share = y.units ? double(y.firstPassOk) / y.units : 0;
        bars.push_back({name, share, Percent(y.firstPassOk, y.units) + " of " + std::to_string(y.units),
                        share >= 0.95 ? kOkColour : kFailColour});
    }
    return bars;
}

}  // namespace

const std::vector<double>& DurationBinEdges() {
    // The edges must stay in ascending order, since the bin search stops at the first edge above
    // the duration. The number of bins and their labels follow from this list.
    static const std::vector<double> edges = {5, 10, 20, 30, 60, 120, 300};
    return edges;
}

std::time_t ParseUtcIso8601(const std::string& text) {
    int y, mo, d, h, mi, s;
    char t, z;
    // Seven converted fields are enough, so the letter after the seconds may be missing. The range
    // checks below come before the arithmetic; "1970-01-02T00:00:10Z" gives 1 * 86400 + 10 =
    // 86410.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &t, &h, &mi, &s, &z) < 7) return -1;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return -1;
    return static_cast<std::time_t>(DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

HistoryFigures ComputeHistoryFigures(const std::vector<UpgradeRecord>& records, std::time_t now) {
    HistoryFigures f;
    f.perHour.assign(24, {});
    // Start of the oldest of 24 slots, the last of which is the hour now running. For now =
    // 100000, the remainder 2800 is taken off to reach 97200, and 23 hours less is 14400; the
    // slots then end at 100800.
    std::time_t firstHour = now - now % 3600 - 23 * 3600;
    // The local hour is asked for each slot instead of being counted up, so a change of the clock
    // within the day shows in the labels.
    for (int i = 0; i < 24; i++) f.hourOfDay.push_back(LocalTime(firstHour + i * 3600).tm_hour);
    f.durations.assign(DurationBinEdges().size() + 1, {});

    // As the station's board counts it: a unit that follows a failure on the same fixture is taken
    // to be that unit tried again, every other one a first attempt.
    std::vector<const UpgradeRecord*> ordered;
    for (const UpgradeRecord& r : records) ordered.push_back(&r);
    // Comparing the texts gives the order in time as long as they share one ISO 8601 form. The
    // stable sort leaves records with the same start in the order they came.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const UpgradeRecord* a, const UpgradeRecord* b) { return a->startedAt < b->startedAt; });
    std::map<std::string, bool> lastFailed;
    for (const UpgradeRecord* record : ordered) {
        const UpgradeRecord& r = *record;
        // A unit without a verdict is left out before anything is counted, and it does not touch
        // the fixture's last verdict either.
        if (r.status == "running" || r.status.empty()) continue;
        bool ok = r.status == "ok";
        f.units++;
        std::time_t started = ParseUtcIso8601(r.startedAt), ended = ParseUtcIso8601(r.endedAt);
        // An unreadable start is -1 and falls outside the window, so such a unit still counts in
        // the total but in no hour.
        if (started >= firstHour && started < firstHour + 24 * 3600) {
            auto& hour = f.perHour[static_cast<size_t>((started - firstHour) / 3600)];
            (ok ? hour.ok : hour.failed)++;
        }
        // Both times must be readable and in order; an unreadable end is -1 and fails the second
        // test. An edge belongs to the bin above it: 4 s goes to bin 0, 5 s to bin 1, and 300 s to
        // bin 7, the last.
        if (started >= 0 && ended >= started) {
            double seconds = double(ended - started);
            size_t bin = 0;
            while (bin < DurationBinEdges().size() && seconds >= DurationBinEdges()[bin]) bin++;
            (ok ? f.durations[bin].ok : f.durations[bin].failed)++;
        }
        if (!ok) f.failureClasses[r.failureClass ? FailureClassName(r.failureClass) : r.status]++;

        std::string station = r.station.empty() ? r.host : r.station;
        // A station's row names its fixture (by number); one of the window or zal-flash has only the device.
        const std::string fixture = r.fixture.empty() ? r.device : "fixture " + r.fixture;
        // A fixture seen for the first time starts as false, so its first unit is a first attempt.
        // The newline keeps station and fixture apart in the key. The old value must be read
        // before it is replaced: failed, failed, ok, ok counts the first and the last unit, a
        // yield of 1 of 2.
        bool& failedBefore = lastFailed[station + '\n' + fixture];
        const bool firstAttempt = !failedBefore;
        failedBefore = !ok;
        if (firstAttempt) {
            for (auto* yields : {&f.perFixture[station + " \xC2\xB7 " + fixture], &f.perStation[station]}) {
                yields->units++;
                if (ok) yields->firstPassOk++;
            }
        }
    }
    return f;
}

std::string HistoryPageHtml(const std::string& title, const std::string& source,
                            const std::vector<UpgradeRecord>& records, const std::string& error, std::time_t now) {
    HistoryFigures f = ComputeHistoryFigures(records, now);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
        HtmlEscape(title) +
        " \xC2\xB7 history</title><link rel=\"stylesheet\" href=\"/page.css\"></head><body>"
        "<header class=\"top\"><h1>" +
        HtmlEscape(title) +
        " \xC2\xB7 history</h1>"
        "<nav><a href=\"/\">Live</a><a href=\"/history\">History</a></nav></header><main>";
    page += "<p class=\"note\">" + std::to_string(f.units) + " units from " + HtmlEscape(source) + ".</p>";
    // The page is still drawn after a read error, from whatever records were passed.
    if (!error.empty()) page += "<p class=\"error\">The history could not be read: " + HtmlEscape(error) + "</p>";

    std::vector<std::string> hours;
    for (int h : f.hourOfDay) hours.push_back((h < 10 ? "0" : "") + std::to_string(h));
    page += "<div class=\"charts\">";
    page += "<section class=\"chart\" id=\"per-hour\"><h2>Units per hour, the last 24 hours</h2>" +
            ColumnsSvg("units per hour", f.perHour, hours) + "</section>";

    std::vector<Bar> fixtures = YieldBars(f.perFixture), stations = YieldBars(f.perStation);
    page += "<section class=\"chart\" id=\"yield-fixture\"><h2>First-pass yield per fixture</h2>" +
            BarsSvg("first-pass yield per fixture", fixtures, 1.0) + "</section>";
    page += "<section class=\"chart\" id=\"yield-station\"><h2>First-pass yield per station</h2>" +
            BarsSvg("first-pass yield per station", stations, 1.0) + "</section>";

    std::vector<Bar> classes;
    int most = 0;
    // Failure bars are scaled to the most frequent class, unlike the yield bars, whose full length
    // is a share of 1.
    for (const auto& [name, count] : f.failureClasses) most = std::max(most, count);
    for (const auto& [name, count] : f.failureClasses)
        classes.push_back({name, double(count), std::to_string(count), kFailColour});
    page += "<section class=\"chart\" id=\"classes\"><h2>Failure classes</h2>" +
            (classes.empty() ? std::string("<p class=\"note\">No failed unit.</p>")
                             : BarsSvg("failure classes", classes, most)) +
            "</section>";

    // One label per bin, in the order of f.durations: "0–5 s", "5–10 s" and so on to "≥ 300 s".
    // Taking two characters off drops the ".0" that Num writes, so an edge with a fraction would
    // lose it here.
    std::vector<std::string> bins;
    double lower = 0;
    for (double edge : DurationBinEdges()) {
        bins.push_back(Num(lower).substr(0, Num(lower).size() - 2) + "\xE2\x80\x93" +
                       Num(edge).substr(0, Num(edge).size() - 2) + " s");
        lower = edge;
    }
    bins.push_back("\xE2\x89\xA5 " + Num(lower).substr(0, Num(lower).size() - 2) + " s");
    page += "<section class=\"chart\" id=\"durations\"><h2>Duration spread</h2>" +
            ColumnsSvg("duration spread", f.durations, bins) + "</section>";
    page += "</div></main></body></html>\n";
    return page;
}
