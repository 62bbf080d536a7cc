// The station's terminal: one line per fixture (state, progress, last verdict, counts) redrawn in
// place while standard output is a terminal; otherwise every verdict as a line of its own. Keys 1
// to 8 press a fixture's Start, q ends the station.
#pragma once

#include <string>
#include <vector>

#include "programs/station/station_board.h"

// The fixture's line as the terminal shows it (no line end), at most `width` columns.
std::string FixtureLine(const FixtureSnapshot& fixture, int width);

// The terminal's keys, each system's way: raw input while standard input is a terminal (restored
// by EndKeys and at exit).
bool StartKeys();            // false when standard input is no terminal (no keys then)
int ReadKey(int timeoutMs);  // a byte typed, or -1 when none came in time
void EndKeys();
bool StdoutIsTerminal();
int TerminalWidth();  // columns, 100 when not known
