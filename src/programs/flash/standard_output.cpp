#include "programs/flash/standard_output.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/termination_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Once a request to end the program came, the texts left are still given to a reader that takes
// them; one that took nothing for this long is not waited for.
constexpr auto kStalledReader = std::chrono::seconds(1);
// What the writer hands to the system at a time: a reader taking bytes, however slowly, is seen
// to be reading.
constexpr size_t kPiece = 4096;

struct Queued {
    std::string text;
    bool progress = false;
    std::string key;
};

class OutputWriter {
public:
    void Put(std::string text, bool progress, const std::string& key) {
        std::lock_guard lock(mutex_);
        if (readerGone_ || text.empty()) return;
        if (progress) {
            // Only the newest progress of a device matters to a reader that is behind.
            for (auto it = queue_.rbegin(); it != queue_.rend() && it->progress; ++it)
                if (it->key == key) {
                    it->text = std::move(text);
                    return;
                }
        }
        queue_.push_back({std::move(text), progress, key});
        if (!started_) {
            started_ = true;
            // Never joined: at the end the program waits for the queue (Finish), not for the
            // thread, which may be stuck in a write to a reader that stopped reading.
            std::thread([this] { Run(); }).detach();
        }
        wake_.notify_all();
    }

    void Finish() {
        std::unique_lock lock(mutex_);
        if (!started_) {
            // Nothing went through the queue: what the program printed itself (--list, --info)
            // is still in the C library's buffer, and no writer holds the stream.
            lock.unlock();
            std::fflush(stdout);
            return;
        }
        uint64_t seen = written_;
        Clock::time_point moved = Clock::now();
        while (!readerGone_ && (!queue_.empty() || writing_)) {
            idle_.wait_for(lock, std::chrono::milliseconds(50));
            if (written_ != seen) {
                seen = written_;
                moved = Clock::now();
            }
            if (TerminationRequest() != 0 && Clock::now() - moved > kStalledReader) return;
        }
    }

    void Drain(int milliseconds) {
        std::unique_lock lock(mutex_);
        const auto drained = [this] { return readerGone_ || (queue_.empty() && !writing_); };
        // A reader found stalled is not waited for again until it has caught up.
        if (stalled_) return;
        if (!idle_.wait_for(lock, std::chrono::milliseconds(milliseconds), drained)) stalled_ = true;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            const std::string text = std::move(queue_.front().text);
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            const bool gone = !WriteWhole(text);
            lock.lock();
            writing_ = false;
            if (queue_.empty()) stalled_ = false;
            if (gone) {
                readerGone_ = true;
                queue_.clear();
            }
            idle_.notify_all();
        }
    }

    // false when the reader went away.
    bool WriteWhole(const std::string& text) {
        for (size_t at = 0; at < text.size();) {
            const size_t piece = std::min(kPiece, text.size() - at);
            errno = 0;
            const size_t put = std::fwrite(text.data() + at, 1, piece, stdout);
            const bool flushed = std::fflush(stdout) == 0;
            if (put != piece || !flushed) {
                const bool gone = errno == EPIPE;
                clearerr(stdout);
                if (gone) {
                    NoteReaderGone();
                    return false;
                }
                // Any other failure (a full disk) loses this text, as a plain write would.
                if (put == 0) return true;
            }
            at += put;
            std::lock_guard lock(mutex_);
            written_ += put;
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Queued> queue_;
    bool started_ = false, writing_ = false, readerGone_ = false, stalled_ = false;
    uint64_t written_ = 0;
};

// Never destroyed: the writer thread may still be in a write when the program ends.
OutputWriter& Writer() {
    static auto* writer = new OutputWriter;
    return *writer;
}

}  // namespace

void WriteStandardOutput(const std::string& text) { Writer().Put(text, false, ""); }

void WriteStandardOutputProgress(const std::string& text, const std::string& key) { Writer().Put(text, true, key); }

void FinishStandardOutput() { Writer().Finish(); }

void DrainStandardOutput(int milliseconds) { Writer().Drain(milliseconds); }
