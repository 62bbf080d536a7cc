// What the live page, its JSON API and its event stream say about the board: the words for a
// fixture's state, the JSON a line's MES reads, and the escaping every outside text gets before it
// reaches a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programs/station/station_board.h"

// Text made safe inside HTML or SVG, in an element's content and in a quoted attribute: a device
// that answers "<script>" shows those characters and runs nothing.
std::string HtmlEscape(const std::string& text);

// A fixture's state in words: "waiting for a unit", "sending 43 % at 10.4 kB/s, about 8 s left",
// "pause after a segment command", ...
std::string FixtureStateText(const FixtureSnapshot& fixture);

// Whether a unit's status is a failure the page shows in red ("running" is neither).
bool IsFailedStatus(const std::string& status);

// GET /api/fixtures: an array of fixtures, in the board's order.
std::string FixturesJson(const std::vector<FixtureSnapshot>& fixtures);
// GET /api/units: the units given (newest first).
std::string UnitsJson(const std::vector<UnitSummary>& units);
// One message of the event stream: the whole picture the page draws (fixtures and the last units),
// with the station's instance so a page notices that the station restarted.
std::string StationEventJson(const std::string& instance, uint64_t sequence,
                             const std::vector<FixtureSnapshot>& fixtures, const std::vector<UnitSummary>& units);
