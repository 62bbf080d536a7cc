// How fast a transfer goes and how long it has left, from the percentages the progress display
// shows: what the front ends put beside their progress bars.
#pragma once

#include <cstdint>
#include <string>

struct TransferPace {
    uint32_t total = 0;  // bytes of the image
    bool started = false;
    double startTime = 0;  // when the display last read 0
    double sent = 0;       // bytes, as far as the percentage tells
    double rate = 0;       // bytes a second; 0 while not yet known
};

// How far into the image a position is, as the progress displays show it (0..100).
int ProgressPercent(uint32_t position, uint32_t total);
// Takes the display's percentage (0..100) at clock time `now`. The rate counts from the last time
// the display read 0: the first block has gone by then, and waiting for the device to ask for the
// transfer does not count as slow sending.
void NoteTransferProgress(TransferPace& pace, int percent, double now);
// Whole seconds left at the current rate; -1 while the rate is not known.
long TransferSecondsLeft(const TransferPace& pace);
// "m:ss" ("1:05", "12:00"); "--:--" for a negative count.
std::string MinutesSeconds(long seconds);
