// A board for the page's tests until the station's own is built beside it: the same interface,
// kept simple.
#include "programs/station/station_board.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace {
// One lock guards all boards. It is not recursive, so the methods below, which each take it, must
// use the helpers here and not call one another.
std::mutex g_mutex;
// Shared by all boards too: a change on one wakes the waiters of the others, and their predicate
// sends them back to sleep.
std::condition_variable g_changed;
struct BoardData {
    std::vector<FixtureSnapshot> fixtures;
    // Newest first, as are the logs; both are cut at the back to kUnitsKept.
    std::deque<UnitSummary> units;
    // Pairs of upgradeId and the log text gathered so far.
    std::deque<std::pair<std::string, std::string>> logs;
    std::vector<int> startRequests;
    uint64_t sequence = 0;
};
// The data is kept beside the board, keyed by its address, so the class needs no members for it.
std::map<const StationBoard*, BoardData> g_boards;
// Creates empty data on a board's first use. Call it with g_mutex held, as the map may change.
BoardData& Data(const StationBoard* b) { return g_boards[b]; }
// The pointer leads into the vector and holds only while the lock does: adding a fixture may move
// the elements. Null when no fixture has the number.
FixtureSnapshot* Find(BoardData& d, int n) {
    for (auto& f : d.fixtures)
        if (f.number == n) return &f;
    return nullptr;
}
// Call with g_mutex held, after the data has changed, so that a woken waiter sees both the new
// number and the new data.
void Changed(BoardData& d) {
    d.sequence++;
    g_changed.notify_all();
}
}  // namespace

const char* FixtureActivityName(FixtureActivity a) {
    switch (a) {
    case FixtureActivity::WaitingForUnit: return "waiting-for-unit";
    case FixtureActivity::WaitingForStart: return "waiting-for-start";
    case FixtureActivity::Paused: return "paused";
    case FixtureActivity::Connecting: return "connecting";
    case FixtureActivity::Sending: return "sending";
    case FixtureActivity::Pause: return "pause";
    case FixtureActivity::Draining: return "draining";
    case FixtureActivity::Stopped: return "stopped";
    }
    // Reached only by a value outside the named ones, such as a cast integer.
    return "unknown";
}

void StationBoard::AddFixture(const FixtureSnapshot& f) {
    std::lock_guard<std::mutex> l(g_mutex);
    Data(this).fixtures.push_back(f);
    Changed(Data(this));
}
void StationBoard::SetActivity(int n, FixtureActivity a) {
    std::lock_guard<std::mutex> l(g_mutex);
    // An unknown number sets nothing, yet the sequence still moves on.
    if (auto* f = Find(Data(this), n)) f->activity = a;
    Changed(Data(this));
}
void StationBoard::SetProgress(int n, uint32_t bytes, uint32_t total, double rate, double left) {
    std::lock_guard<std::mutex> l(g_mutex);
    if (auto* f = Find(Data(this), n)) {
        f->bytes = bytes;
        f->total = total;
        f->rate = rate;
        f->secondsLeft = left;
    }
    Changed(Data(this));
}
void StationBoard::SetConverter(int n, const std::string& serial) {
    std::lock_guard<std::mutex> l(g_mutex);
    if (auto* f = Find(Data(this), n)) f->converter = serial;
    Changed(Data(this));
}
void StationBoard::UnitStarted(int, const UnitSummary& unit) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto& d = Data(this);
    d.units.push_front(unit);
    // The board decides the status here, whatever the caller's summary says.
    d.units.front().status = "running";
    d.logs.push_front({unit.upgradeId, ""});
    while (d.units.size() > kUnitsKept) d.units.pop_back();
    while (d.logs.size() > kUnitsKept) d.logs.pop_back();
    Changed(d);
}
void StationBoard::UnitLog(int n, const std::string& text) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto& d = Data(this);
    // Units are newest first, so the text goes to the fixture's latest unit that has a log. With
    // no such unit the text is dropped and the sequence stays.
    for (const auto& u : d.units)
        if (u.fixture == n)
            for (auto& log : d.logs)
                if (log.first == u.upgradeId) {
                    log.second += text;
                    Changed(d);
                    return;
                }
}
void StationBoard::UnitEnded(int n, const UnitSummary& unit) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto& d = Data(this);
    // Replaces the running entry in place, so the unit keeps its position. A unit already pushed
    // off the board is not put back, but its fixture's figures below still count it.
    for (auto& u : d.units)
        if (u.upgradeId == unit.upgradeId) u = unit;
    if (auto* f = Find(d, n)) {
        f->hasVerdict = true;
        f->last = unit;
        (unit.status == "ok" ? f->okToday : f->failedToday)++;
        // Counts the unit just ended as well, so the division below never starts from zero units
        // on a fresh fixture.
        int units = f->okToday + f->failedToday;
        static std::map<int, int> firstOk;
        if (unit.status == "ok" && unit.firstPass) firstOk[n]++;
        // The cast keeps the fraction: one first-pass ok among two units gives 0.5, where integer
        // division would give 0.
        f->firstPassYield = double(firstOk[n]) / units;
    }
    Changed(d);
}
std::vector<FixtureSnapshot> StationBoard::Fixtures() const {
    std::lock_guard<std::mutex> l(g_mutex);
    return Data(this).fixtures;
}
std::vector<UnitSummary> StationBoard::Units(size_t count) const {
    std::lock_guard<std::mutex> l(g_mutex);
    auto& u = Data(this).units;
    // The newest count units, or all of them when fewer are held.
    return std::vector<UnitSummary>(u.begin(), u.begin() + std::min(count, u.size()));
}
// Leaves *log untouched and returns false when the id is unknown or its log has been cut off.
bool StationBoard::UnitLogText(const std::string& id, std::string* log) const {
    std::lock_guard<std::mutex> l(g_mutex);
    for (auto& entry : Data(this).logs)
        if (entry.first == id) {
            *log = entry.second;
            return true;
        }
    return false;
}
uint64_t StationBoard::Sequence() const {
    std::lock_guard<std::mutex> l(g_mutex);
    return Data(this).sequence;
}
uint64_t StationBoard::WaitForChange(uint64_t seen, int timeoutMs) const {
    std::unique_lock<std::mutex> l(g_mutex);
    // The wait gives up the lock, so writers can go on meanwhile. If the board already differs
    // from seen it returns at once, so a change made between two calls is not missed.
    g_changed.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return Data(this).sequence != seen; });
    // Equal to seen when the time ran out without a change.
    return Data(this).sequence;
}
bool StationBoard::RequestStart(int n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto* f = Find(Data(this), n);
    if (!f || f->activity != FixtureActivity::WaitingForStart) return false;
    // Only queues the request; the activity stays as it is until SetActivity changes it, and
    // TakeStartRequest collects the entry.
    Data(this).startRequests.push_back(n);
    Changed(Data(this));
    return true;
}
bool StationBoard::RequestPause(int n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto* f = Find(Data(this), n);
    if (!f || f->activity == FixtureActivity::Paused) return false;
    f->activity = FixtureActivity::Paused;
    Changed(Data(this));
    return true;
}
bool StationBoard::RequestResume(int n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto* f = Find(Data(this), n);
    if (!f || f->activity != FixtureActivity::Paused) return false;
    // The activity from before the pause is not kept, so a resumed fixture starts again by waiting
    // for a unit.
    f->activity = FixtureActivity::WaitingForUnit;
    Changed(Data(this));
    return true;
}
bool StationBoard::TakeStartRequest(int n) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto& r = Data(this).startRequests;
    auto it = std::find(r.begin(), r.end(), n);
    if (it == r.end()) return false;
    // Removes one entry only, so a request is acted on once.
    r.erase(it);
    return true;
}
bool StationBoard::IsPaused(int n) const {
    std::lock_guard<std::mutex> l(g_mutex);
    auto* f = Find(Data(const_cast<StationBoard*>(this)), n);
    return f && f->activity == FixtureActivity::Paused;
}
