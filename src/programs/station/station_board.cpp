/*
 * Keeps the live state of the fixtures and of the recent units behind one mutex: fixture loops
 * write it, displays copy it out, and operators' requests wait in it as flags for the loops to
 * take. A unit passes through UnitStarted, UnitLog and UnitEnded, which also carry the day's
 * counts and the first-pass yield. A write that takes effect ends in Changed, which raises the
 * sequence number that WaitForChange watches. The private helpers take no lock, so their callers
 * must hold the mutex. SetStopping is final: nothing here clears it.
 */
#include "programs/station/station_board.h"

#include <chrono>

const char* FixtureActivityName(FixtureActivity activity) {
    switch (activity) {
    case FixtureActivity::WaitingForUnit: return "waiting-for-unit";
    case FixtureActivity::WaitingForStart: return "waiting-for-start";
    case FixtureActivity::Paused: return "paused";
    case FixtureActivity::Connecting: return "connecting";
    case FixtureActivity::Sending: return "sending";
    case FixtureActivity::Pause: return "pause";
    case FixtureActivity::Draining: return "draining";
    case FixtureActivity::Stopped: return "stopped";
    }
    return "stopped";
}

// A year takes 400 numbers and tm_yday is at most 365, so years never overlap: 31 December 2024
// gives 809965 and 1 January 2025 gives 810000. The numbers jump at New Year, so a difference
// between two of them is not a count of days.
long LocalDay(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    // Days from a fixed civil date: only equality and order matter.
    return (local.tm_year + 1900L) * 400L + local.tm_yday;
}

// The pointer goes into the vector, which AddFixture may reallocate: use it only while the lock is
// held. An unknown number gives nullptr, which each caller checks.
StationBoard::FixtureState* StationBoard::Find(int fixture) {
    for (auto& state : fixtures_)
        if (state.shown.number == fixture) return &state;
    return nullptr;
}

const StationBoard::FixtureState* StationBoard::Find(int fixture) const {
    for (const auto& state : fixtures_)
        if (state.shown.number == fixture) return &state;
    return nullptr;
}

// Searches from the newest unit back, so if an id occurs twice the later unit is found.
StationBoard::KeptUnit* StationBoard::FindUnit(const std::string& upgradeId) {
    for (auto it = units_.rbegin(); it != units_.rend(); ++it)
        if (it->unit.upgradeId == upgradeId) return &*it;
    return nullptr;
}

void StationBoard::Changed() {
    ++sequence_;
    changed_.notify_all();
}

// Clearing lastFailed as well makes the first unit of a new day a first attempt, even when the
// last one of the day before failed.
void StationBoard::RollDay(FixtureState& state, long today) {
    if (state.countsDay == today) return;
    state.countsDay = today;
    state.shown.okToday = state.shown.failedToday = 0;
    state.firstAttempts = state.firstAttemptsOk = 0;
    state.shown.firstPassYield = -1;
    state.lastFailed = false;
}

void StationBoard::AddFixture(const FixtureSnapshot& fixture) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState state;
    state.shown = fixture;
    state.countsDay = LocalDay(std::time(nullptr));
    fixtures_.push_back(state);
    Changed();
}

void StationBoard::SetActivity(int fixture, FixtureActivity activity) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state) return;
    // A loop may still report its progress after SetStopping; the late report must not replace
    // Stopped.
    if (stopping_) activity = FixtureActivity::Stopped;
    // A paused fixture finishes the unit it runs; once it waits again, it shows that it is paused.
    if (state->paused &&
        (activity == FixtureActivity::WaitingForUnit || activity == FixtureActivity::WaitingForStart)) {
        // What the fixture would show without the pause is kept, so that RequestResume can put it
        // back.
        state->beforePause = activity;
        activity = FixtureActivity::Paused;
    }
    // Speed and time left mean something only while sending. The byte counts stay, so a display
    // can still show how far the unit came.
    if (activity != FixtureActivity::Sending) {
        state->shown.rate = 0;
        state->shown.secondsLeft = -1;
    }
    state->shown.activity = activity;
    Changed();
}

void StationBoard::SetProgress(int fixture, uint32_t bytes, uint32_t total, double rate, double secondsLeft) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state) return;
    state->shown.bytes = bytes;
    state->shown.total = total;
    state->shown.rate = rate;
    state->shown.secondsLeft = secondsLeft;
    Changed();
}

void StationBoard::SetConverter(int fixture, const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    // An unchanged serial number returns before Changed, so waiting displays are not woken for
    // nothing.
    if (!state || state->shown.converter == serial) return;
    state->shown.converter = serial;
    Changed();
}

void StationBoard::UnitStarted(int fixture, const UnitSummary& unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state) return;
    // The day must roll before lastFailed is read below, or yesterday's failure would mark today's
    // first unit as a retry.
    RollDay(*state, LocalDay(std::time(nullptr)));
    state->running = true;
    state->shown.bytes = 0;
    state->shown.total = 0;
    KeptUnit kept;
    kept.unit = unit;
    kept.unit.fixture = fixture;
    if (kept.unit.status.empty()) kept.unit.status = "running";
    // No unit carries its own serial number: a unit right after a failure on the same fixture is
    // taken to be the same unit tried again, every other one a first attempt.
    kept.unit.firstPass = !state->lastFailed;
    units_.push_back(std::move(kept));
    while (units_.size() > kUnitsKept) units_.pop_front();
    Changed();
}

void StationBoard::UnitLog(int fixture, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
        // Text goes to the fixture's newest unit that has not ended; with no such unit it is
        // dropped.
        if (it->unit.fixture != fixture || it->ended) continue;
        it->log += text;
        // The oldest bytes go first. The limit is 262144 bytes: a log of 262100 that gets 100 more
        // loses its first 56. The cut counts bytes, not lines, so the kept text may begin in the
        // middle of a line.
        if (it->log.size() > kLogBytesKept) it->log.erase(0, it->log.size() - kLogBytesKept);
        Changed();
        return;
    }
}

void StationBoard::UnitEnded(int fixture, const UnitSummary& unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state) return;
    KeptUnit* kept = FindUnit(unit.upgradeId);
    bool firstPass = !state->lastFailed;
    if (kept) {
        // Whether this was a first attempt was settled at the start and is carried over, because
        // the caller's summary replaces the kept one. The log is held outside the summary and
        // survives.
        firstPass = kept->unit.firstPass;
        kept->unit = unit;
        kept->unit.fixture = fixture;
        kept->unit.firstPass = firstPass;
        kept->ended = true;
    } else {
        // A unit ended that never started on the board (recorded afterwards): keep it all the same.
        KeptUnit added;
        added.unit = unit;
        added.unit.fixture = fixture;
        added.unit.firstPass = firstPass;
        added.ended = true;
        units_.push_back(std::move(added));
        while (units_.size() > kUnitsKept) units_.pop_front();
    }
    RollDay(*state, LocalDay(std::time(nullptr)));
    const bool ok = unit.status == "ok";
    if (ok)
        ++state->shown.okToday;
    else
        ++state->shown.failedToday;
    if (firstPass) {
        ++state->firstAttempts;
        if (ok) ++state->firstAttemptsOk;
    }
    // Retries count in the day's totals but not in the yield. A failure, then two good units,
    // gives okToday 2 and failedToday 1; the second unit is a retry, so the yield is 1 of 2 first
    // attempts, 0.5.
    state->shown.firstPassYield = state->firstAttempts > 0 ? double(state->firstAttemptsOk) / state->firstAttempts : -1;
    state->lastFailed = !ok;
    state->running = false;
    state->shown.hasVerdict = true;
    state->shown.last = unit;
    state->shown.last.fixture = fixture;
    state->shown.last.firstPass = firstPass;
    Changed();
}

std::vector<FixtureSnapshot> StationBoard::Fixtures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const long today = LocalDay(std::time(nullptr));
    std::vector<FixtureSnapshot> out;
    out.reserve(fixtures_.size());
    for (const auto& state : fixtures_) {
        out.push_back(state.shown);
        // A reader changes only its copy; the stored counts are reset by RollDay when a unit next
        // starts or ends.
        if (state.countsDay != today) {  // nothing ended since midnight
            out.back().okToday = out.back().failedToday = 0;
            out.back().firstPassYield = -1;
        }
    }
    return out;
}

std::vector<UnitSummary> StationBoard::Units(size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UnitSummary> out;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    for (auto it = units_.rbegin(); it != units_.rend() && out.size() < count; ++it) {
        out.push_back(it->unit);
        // A running unit's duration is worked out at each call from its start time; a start time
        // of 0 means not known and leaves the stored seconds.
        if (!it->ended && it->unit.startedAt > 0) out.back().seconds = double(now - it->unit.startedAt);
    }
    return out;
}

bool StationBoard::UnitLogText(const std::string& upgradeId, std::string* log) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
        if (it->unit.upgradeId == upgradeId) {
            // A null log asks only whether the unit is still kept.
            if (log) *log = it->log;
            return true;
        }
    }
    return false;
}

uint64_t StationBoard::Sequence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequence_;
}

uint64_t StationBoard::WaitForChange(uint64_t seen, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so a change made between two calls is not missed: an
    // outdated `seen` returns at once. A negative time-out counts as 0.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                      [&] { return sequence_ != seen; });
    return sequence_;
}

// Only leaves a flag; the unit begins when the fixture's loop collects it with TakeStartRequest. A
// second request before that is refused, so presses do not queue up.
bool StationBoard::RequestStart(int fixture) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state || stopping_ || state->paused || state->running || state->startRequested ||
        state->shown.activity != FixtureActivity::WaitingForStart)
        return false;
    state->startRequested = true;
    Changed();
    return true;
}

bool StationBoard::RequestPause(int fixture) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state || stopping_ || state->paused) return false;
    state->paused = true;
    // A start that the loop has not taken yet is withdrawn, or the paused fixture would still
    // begin a unit.
    state->startRequested = false;
    if (state->shown.activity == FixtureActivity::WaitingForUnit ||
        state->shown.activity == FixtureActivity::WaitingForStart) {
        state->beforePause = state->shown.activity;
        state->shown.activity = FixtureActivity::Paused;
    } else {
        // The fixture is busy, so its waiting state is derived from the image kind. SetActivity
        // replaces it when the fixture waits again.
        state->beforePause =
            state->shown.imageKind == "segmented" ? FixtureActivity::WaitingForStart : FixtureActivity::WaitingForUnit;
    }
    Changed();
    return true;
}

bool StationBoard::RequestResume(int fixture) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state || stopping_ || !state->paused) return false;
    state->paused = false;
    // If the unit was still running all through the pause, the activity never became Paused and
    // must stay as it is.
    if (state->shown.activity == FixtureActivity::Paused) state->shown.activity = state->beforePause;
    Changed();
    return true;
}

// Test and clear happen under one lock, so one request cannot start two units.
bool StationBoard::TakeStartRequest(int fixture) {
    std::lock_guard<std::mutex> lock(mutex_);
    FixtureState* state = Find(fixture);
    if (!state || !state->startRequested) return false;
    state->startRequested = false;
    Changed();
    return true;
}

bool StationBoard::IsPaused(int fixture) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const FixtureState* state = Find(fixture);
    return state && state->paused;
}

void StationBoard::SetStopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& state : fixtures_) {
        // Without this a loop could still take an old start while the station ends.
        state.startRequested = false;
        state.shown.activity = FixtureActivity::Stopped;
    }
    Changed();
}

bool StationBoard::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}
