/*
 * Sends the waiting history rows, on the caller's thread or on a background thread, one at a time.
 * Background requests share one mutex-guarded state: each overwrites the target and sets again, so
 * several made during one sending are met by a single further round. Stopping is final, since
 * nothing clears stopped.
 */
#include "history/history_sending.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "history/history_server.h"

bool SendHistoryToServer(const char* program, const std::string& server, const std::string& localPath) {
    HistorySync sync;
    std::string error;
    if (SendWaitingUpgradeRecords(server, localPath, &sync, &error, kHistorySendingSeconds)) return true;
    // One row reads "1 upgrade waits", three read "3 upgrades wait".
    if (sync.waiting > 0)
        std::fprintf(stderr, "%s: %lld upgrade%s wait%s in %s for the history server: %s\n", program,
                     static_cast<long long>(sync.waiting), sync.waiting == 1 ? "" : "s", sync.waiting == 1 ? "s" : "",
                     localPath.c_str(), error.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
}

namespace {

struct BackgroundSending {
    std::mutex mutex;
    std::thread thread;
    bool running = false, again = false, stopped = false;
    std::string program, server, localPath;
};

// Never destroyed: a thread may still use it while the program's statics go.
BackgroundSending& Background() {
    static auto* sending = new BackgroundSending;
    return *sending;
}

void SendWhileAsked() {
    BackgroundSending& b = Background();
    std::unique_lock lock(b.mutex);
    while (b.again && !b.stopped) {
        // Cleared before the unlock, so a request arriving during the sending sets it again and
        // brings another round.
        b.again = false;
        // Copied under the lock, because a request may overwrite these strings while the sending
        // runs unlocked.
        const std::string program = b.program, server = b.server, localPath = b.localPath;
        lock.unlock();
        SendHistoryToServer(program.c_str(), server, localPath);
        lock.lock();
    }
    // Set in the same hold of the mutex that ended the loop, so no request falls in between. The
    // thread never locks it again, which lets a requester join it while holding the mutex.
    b.running = false;
}

}  // namespace

void SendHistoryToServerInBackground(const char* program, const std::string& server, const std::string& localPath) {
    BackgroundSending& b = Background();
    std::lock_guard lock(b.mutex);
    if (b.stopped) return;
    b.program = program;
    b.server = server;
    b.localPath = localPath;
    b.again = true;
    if (b.running) return;
    // The thread of an earlier sending has ended (running is false) or is just ending.
    if (b.thread.joinable()) b.thread.join();
    b.running = true;
    b.thread = std::thread(SendWhileAsked);
}

void StopHistorySending() {
    BackgroundSending& b = Background();
    std::thread ending;
    {
        std::lock_guard lock(b.mutex);
        b.stopped = true;
        if (!b.running && !b.thread.joinable()) return;
        // Moved out so that the join happens without the mutex, which the thread still needs to
        // finish.
        ending = std::move(b.thread);
    }
    GiveUpHistoryServerWaits(true);
    if (ending.joinable()) ending.join();
    GiveUpHistoryServerWaits(false);
}
