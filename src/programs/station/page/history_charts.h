// The history page: the line's record turned into charts the program draws itself as SVG (units
// per hour, first-pass yield per fixture and per station, failure classes, the spread of
// durations). On a PostgreSQL history the records are every station's, so the page shows the line.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "history/upgrade_history.h"

struct HistoryFigures {
    struct Pair {
        int ok = 0, failed = 0;
    };
    std::vector<Pair> perHour;   // the last 24 hours, oldest first
    std::vector<int> hourOfDay;  // each bar's local hour
    struct Yield {
        int units = 0, firstPassOk = 0;  // first attempts (not a retry after a failure), and the ok ones
    };
    std::map<std::string, Yield> perFixture;  // "station · fixture N" (or the device)
    std::map<std::string, Yield> perStation;
    std::map<std::string, int> failureClasses;  // class name of the failed units
    std::vector<Pair> durations;                // per bin of DurationBinEdges()
    int units = 0;                              // ended units read
};

// The upper edges of the duration bins, in seconds; the last bin has no upper edge.
const std::vector<double>& DurationBinEdges();

// Seconds since the epoch of an ISO 8601 UTC time as the history writes it; -1 when unreadable.
std::time_t ParseUtcIso8601(const std::string& text);

HistoryFigures ComputeHistoryFigures(const std::vector<UpgradeRecord>& records, std::time_t now);

// The whole page. `source` says where the records come from; `error` is "" or why they could not
// be read.
std::string HistoryPageHtml(const std::string& title, const std::string& source,
                            const std::vector<UpgradeRecord>& records, const std::string& error, std::time_t now);
