// What the station knows of its fixtures and of the units they upgraded, kept in one place that
// the fixture loops write and every display reads (the terminal lines, the live page, its JSON and
// metrics). Safe from any thread. Bounded: the last kUnitsKept units (with their logs) are kept.
//
// A display never waits on a fixture and a fixture never waits on a display: readers take a
// snapshot under a short lock, and changes are announced by a sequence number that a reader can
// wait on with a time-out (WaitForChange), so a stalled reader slows nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <string>
#include <vector>

// What a fixture is doing, as the page and the terminal say it.
enum class FixtureActivity {
    WaitingForUnit,   // direct image: waiting for a unit to ask for the firmware (no limit)
    WaitingForStart,  // segmented image: waiting for the operator's Start (key or page)
    Paused,           // the operator paused the fixture: no new unit is started
    Connecting,       // the upgrade child runs, the device is being opened/configured
    Sending,          // image bytes going out (bytes/total/rate/secondsLeft valid)
    Pause,            // the pause after a segment command
    Draining,         // reading the device's closing messages
    Stopped,          // the station is ending
};
// "waiting-for-unit", "waiting-for-start", "paused", "connecting", "sending", "pause", "draining",
// "stopped": the names the JSON API and /metrics use.
const char* FixtureActivityName(FixtureActivity activity);

struct UnitSummary {
    std::string upgradeId;  // the history row's upgrade_id (UUID)
    int fixture = 0;        // fixture number (1..8)
    std::string fixtureName;
    std::string device;
    std::string converter;  // serial number when known
    std::time_t startedAt = 0;
    double seconds = 0;  // duration; while running, so far
    std::string status;  // as in the history: "running", "ok", "failed", "not-sent", "no-device", "interrupted"
    int failureClass = 0;
    std::string className;   // FailureClassName of failureClass ("none", "refused", ...)
    std::string reason;      // the result's reason when the converter or driver failed
    bool firstPass = false;  // the first attempt for this converter serial today? (for yield) -- see FirstPassYield
};

struct FixtureSnapshot {
    int number = 0;  // 1..8, from [FIXTURE n]
    std::string name;
    std::string device;     // the device string
    std::string converter;  // the converter's serial number, when known
    std::string imageName;  // file name only
    std::string imageKind;  // "direct" or "segmented"
    uint32_t imageLength = 0;
    std::string imageSha256;
    FixtureActivity activity = FixtureActivity::WaitingForUnit;
    uint32_t bytes = 0, total = 0;     // progress of the running unit
    double rate = 0;                   // bytes per second, while sending
    double secondsLeft = -1;           // -1: not known
    bool hasVerdict = false;           // a unit has ended on this fixture since start
    UnitSummary last;                  // the last unit that ended on it (valid when hasVerdict)
    int okToday = 0, failedToday = 0;  // since local midnight; failed = every status but ok
    double firstPassYield = -1;        // ok at first attempt / units, today; -1: no unit yet
};

class StationBoard {
public:
    static constexpr size_t kUnitsKept = 200;
    static constexpr size_t kLogBytesKept = 256 * 1024;  // per unit; longer logs keep their end

    // --- written by the station's fixture loops ---
    void AddFixture(const FixtureSnapshot& fixture);  // at start, in order
    void SetActivity(int fixture, FixtureActivity activity);
    void SetProgress(int fixture, uint32_t bytes, uint32_t total, double rate, double secondsLeft);
    void SetConverter(int fixture, const std::string& serial);
    // A unit started on the fixture (its history row is `running`).
    void UnitStarted(int fixture, const UnitSummary& unit);
    void UnitLog(int fixture, const std::string& text);    // log text as the child sent it
    void UnitEnded(int fixture, const UnitSummary& unit);  // final status, class, seconds

    // --- read by displays ---
    std::vector<FixtureSnapshot> Fixtures() const;
    std::vector<UnitSummary> Units(size_t count) const;  // newest first
    // The whole log of a unit still kept; false when it is not (too old, unknown id).
    bool UnitLogText(const std::string& upgradeId, std::string* log) const;
    // The change counter: every write above increments it. WaitForChange returns the current
    // value as soon as it differs from `seen`, or after `timeoutMs`.
    uint64_t Sequence() const;
    uint64_t WaitForChange(uint64_t seen, int timeoutMs) const;

    // --- actions (from the terminal's number keys, or the page's POST) ---
    // false when the fixture does not take that action now (unknown number, already running ...).
    bool RequestStart(int fixture);
    bool RequestPause(int fixture);
    bool RequestResume(int fixture);
    // Taken by the fixture loop: true once per RequestStart.
    bool TakeStartRequest(int fixture);
    bool IsPaused(int fixture) const;

    // The station is ending: every fixture shows Stopped and takes no more actions.
    void SetStopping();
    bool Stopping() const;

private:
    struct FixtureState {
        FixtureSnapshot shown;
        bool running = false;  // a unit is between UnitStarted and UnitEnded
        bool startRequested = false;
        bool paused = false;
        FixtureActivity beforePause = FixtureActivity::WaitingForUnit;
        long countsDay = -1;  // the local day the counts are for
        int firstAttempts = 0, firstAttemptsOk = 0;
        bool lastFailed = false;
    };
    struct KeptUnit {
        UnitSummary unit;
        std::string log;
        bool ended = false;
    };
    FixtureState* Find(int fixture);
    const FixtureState* Find(int fixture) const;
    KeptUnit* FindUnit(const std::string& upgradeId);
    void Changed();  // under mutex_
    static void RollDay(FixtureState& state, long today);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::vector<FixtureState> fixtures_;
    std::deque<KeptUnit> units_;  // newest at the back
};

// The local day number of `when` (days since the epoch in local time): the counts "since midnight"
// restart when it changes.
long LocalDay(std::time_t when);
