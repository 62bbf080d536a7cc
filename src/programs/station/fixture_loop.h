// One fixture of the station, on its own thread: unit after unit, each upgrade a zal-flash child
// speaking --json, so a crash of one upgrade never takes the station (or another fixture) down.
//
// Direct image: the child waits for a unit's request without limit (--wait-for-unit); the unit's
// row begins when its transfer starts (the progress leaves `waiting`), so the waiting leaves no
// record. Segmented image: the fixture waits for Start, and the row begins with the child.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "programs/station/station_board.h"
#include "programs/station/station_config.h"
#include "programs/station/station_recorder.h"

struct StationRun {
    std::string flashProgram;  // the zal-flash to start for each unit
    std::string stationName;   // recorded with each unit
    double retrySeconds = 2;   // after a child that ended before a unit asked
    // Every verdict, as a line (the terminal's log when standard output is not a terminal).
    std::function<void(const std::string&)> verdictLine;
    std::function<void(const std::string&)> problemLine;  // history not written, child not started
};

class FixtureLoop {
public:
    FixtureLoop(const FixtureConfig& fixture, const StationRun& run, StationBoard& board, StationRecorder& recorder);
    ~FixtureLoop();
    void Start();
    // Asks the loop to end: a running child is asked to stop, and its unit's row is completed as
    // its result says. Join waits for that.
    void Stop();
    void Join();

private:
    void Run();
    bool WaitForStart();  // segmented: false when the station ends
    void RunOneChild();
    void Pause(double seconds);  // a pause the station's end cuts short
    // The unit's line on the board, as far as its history record tells it.
    UnitSummary SummaryOf(const UpgradeRecord& record) const;
    // A history write that failed is said on the station's problem line; the unit goes on.
    void SayIfNotWritten(bool written, const std::string& why) const;
    FixtureConfig fixture_;
    StationRun run_;
    StationBoard& board_;
    StationRecorder& recorder_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
