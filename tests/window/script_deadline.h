// How long a script that drives the window may wait, and for what: past its deadline the test
// fails naming the wait and gives the window up, instead of running into ctest's time-out and
// hiding which step broke. A watchdog is the last resort when even that does not end the program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class ScriptDeadline {
public:
    explicit ScriptDeadline(std::chrono::seconds limit) : limit_(limit), until_(Clock::now() + limit) {}

    // What the script waits for from now on.
    void Await(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
    }
    std::string What() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return what_;
    }
    // True once the deadline has passed; the first time, the test fails naming the wait.
    bool Expired() {
        if (Clock::now() < until_) return false;
        if (!reported_) {
            reported_ = true;
            ADD_FAILURE() << "gave up after " << limit_.count() << " s waiting for " << What();
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    const std::chrono::seconds limit_;
    const Clock::time_point until_;
    mutable std::mutex mutex_;
    std::string what_ = "the window to start";
    bool reported_ = false;
};

// Ends the whole test program with `exitCode` when it is still alive `limit` after the watchdog
// was made, saying what the script was waiting for; stands down when destroyed.
class ScriptWatchdog {
public:
    ScriptWatchdog(std::chrono::seconds limit, const ScriptDeadline& deadline, int exitCode = 1)
        : thread_([this, limit, &deadline, exitCode] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (done_.wait_for(lock, limit, [this] { return standDown_; })) return;
              std::fprintf(stderr, "the window did not end within %lld s, waiting for %s\n",
                           static_cast<long long>(limit.count()), deadline.What().c_str());
              std::fflush(stderr);
              std::_Exit(exitCode);
          }) {}
    ~ScriptWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            standDown_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool standDown_ = false;
    std::thread thread_;
};
