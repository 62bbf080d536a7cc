// /metrics in Prometheus' text format, so a line's monitoring scrapes a station like any other
// service: the units ended since the station started, by status and failure class, their
// durations as a histogram, and each fixture's state and counts of the day.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "programs/station/station_board.h"

// The units the board has seen end, counted once each. The board keeps only its last units, so
// the tally is brought up to date often enough (on every change) that none leaves the board
// uncounted; it remembers only the ids still on the board, so its memory stays bounded.
class UnitTally {
public:
    static const std::vector<double>& DurationBuckets();  // upper bounds in seconds, +Inf apart

    // Counts the ended units among `units` (the board's, newest first) not counted before.
    void Take(const std::vector<UnitSummary>& units);

    struct Figures {
        std::map<std::pair<std::string, std::string>, uint64_t> byStatusAndClass;  // (status, class name)
        std::vector<uint64_t> bucketCounts;  // per bucket of DurationBuckets(), not cumulative
        uint64_t count = 0;
        double secondsSum = 0;
    };
    Figures Read() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> counted_;
    Figures figures_;
};

std::string MetricsText(const std::vector<FixtureSnapshot>& fixtures, const UnitTally::Figures& figures);
