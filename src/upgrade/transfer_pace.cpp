/*
 * Turns displayed percentages into a byte rate and a time left, with the caller's TransferPace
 * carrying the state between calls.
 */
#include "upgrade/transfer_pace.h"

#include <cstdio>

void NoteTransferProgress(TransferPace& pace, int percent, double now) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (!pace.started || percent == 0) {
        pace.started = true;
        pace.startTime = now;
    }
    pace.sent = static_cast<double>(pace.total) * percent / 100.0;
    const double elapsed = now - pace.startTime;
    // Within the first 0.2 s the rate is 0, so TransferSecondsLeft gives -1 and MinutesSeconds
    // "--:--".
    pace.rate = elapsed > 0.2 ? pace.sent / elapsed : 0;
}

long TransferSecondsLeft(const TransferPace& pace) {
    if (pace.rate <= 0) return -1;
    return static_cast<long>((pace.total - pace.sent) / pace.rate + 0.5);
}

std::string MinutesSeconds(long seconds) {
    if (seconds < 0) return "--:--";
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

int ProgressPercent(uint32_t position, uint32_t total) {
    // The 64-bit product keeps positions above 42,949,672 from wrapping.
    return total == 0 ? 0 : static_cast<int>(static_cast<uint64_t>(position) * 100u / total);
}
