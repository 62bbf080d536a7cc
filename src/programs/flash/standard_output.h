// Standard output, which may be a pipe whose reader goes away (`zal-flash ... | head -1`) or stops
// reading (a script that never reads its `--json` pipe, a terminal held by Ctrl-S).
//
// The upgrade never waits for it: texts go to a queue that one writer thread empties, so an
// upgrade keeps its timing whatever the reader does. A progress event still waiting in the queue
// is replaced by the next one of the same device (the queue stays as small as the log itself);
// log texts and results are never dropped.
#pragma once

#include <string>

// Queues text, to be written whole and in order. A reader that went away (EPIPE) asks the program
// to end, as SIGPIPE would have (the upgrade then ends the way Abort ends it); nothing more is
// written after that.
void WriteStandardOutput(const std::string& text);
// Queues a progress text: one of `key` (a device) still waiting in the queue gives way to it.
void WriteStandardOutputProgress(const std::string& text, const std::string& key);
// Waits until everything queued is written, the reader is gone, or a request to end the program
// came while the reader takes nothing (then the program ends by its signal as always); with
// nothing ever queued, flushes what the program printed itself. Called before the program ends.
void FinishStandardOutput();
// Waits at most `milliseconds` for the queue to be written: the progress bar on a terminal is
// drawn below the log line it follows, unless the terminal is held (a reader that was once too
// slow is not waited for again until it has caught up).
void DrainStandardOutput(int milliseconds);
