/*
 * Redraws a single line on standard error in place, tracking whether the bar or an unfinished log
 * line occupies it.
 */
#include "programs/flash/progress_bar.h"

#include <cstdio>
#include <string>

void ProgressBar::Show(int percent, double now) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    NoteTransferProgress(pace_, percent, now);

    constexpr int kWidth = 30;
    // Rounds down, so the last cell fills only at 100: 99 * 30 / 100 gives 29.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');

    if (!shown_ && midLine_) std::fputc('\n', stderr);  // keep a log line that has not ended
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %u/%u bytes  %.1f KiB/s  %s left", bar.c_str(), percent,
                 static_cast<unsigned>(pace_.sent), static_cast<unsigned>(pace_.total), pace_.rate / 1024.0,
                 MinutesSeconds(TransferSecondsLeft(pace_)).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::Clear() {
    // With no bar drawn, erasing the line could wipe out log text.
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}
