/*
 * Turns a fixture's snapshot into one line of fixed columns, with the state's words from one
 * function and the progress, verdict, counts and final cut from the other, keeping nothing between
 * calls.
 */
#include "programs/station/station_terminal.h"

#include <cstdio>

#include "app/printable_text.h"

namespace {

std::string ActivityWords(const FixtureSnapshot& f) {
    switch (f.activity) {
    case FixtureActivity::WaitingForUnit: return "waiting for a unit";
    case FixtureActivity::WaitingForStart: return "press " + std::to_string(f.number) + " to start";
    case FixtureActivity::Paused: return "paused";
    case FixtureActivity::Connecting: return "connecting";
    case FixtureActivity::Sending: return "sending";
    case FixtureActivity::Pause: return "pause";
    case FixtureActivity::Draining: return "closing";
    case FixtureActivity::Stopped: return "stopped";
    }
    // Reached only by a value outside the enumeration; with no default case a compiler can warn
    // when a new activity is missing above.
    return "";
}

}  // namespace

std::string FixtureLine(const FixtureSnapshot& f, int width) {
    char progress[64] = "";
    // The test of total avoids dividing by zero, and 100.0 keeps the fraction: 50 of 200 bytes
    // gives 25%.
    if (f.activity == FixtureActivity::Sending && f.total > 0)
        std::snprintf(progress, sizeof progress, " %3u%%", static_cast<unsigned>(100.0 * f.bytes / f.total));
    std::string verdict = "-";
    if (f.hasVerdict) {
        verdict = f.last.status;
        if (f.last.status != "ok" && !f.last.className.empty() && f.last.className != "none")
            verdict += " (" + f.last.className + ")";
    }
    char line[512];
    std::snprintf(line, sizeof line, "%d %-14.14s %-20.20s%-5s  last: %-22.22s  ok %d  failed %d", f.number,
                  PrintableText(f.name).c_str(), ActivityWords(f).c_str(), progress, verdict.c_str(), f.okToday,
                  f.failedToday);
    std::string text = line;
    // A width of 0 or less means no limit.
    if (width > 0 && static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
    return text;
}
