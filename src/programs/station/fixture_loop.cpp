/*
 * Drives one fixture from a thread of its own: Run starts a flash child for each unit, and
 * RunOneChild turns the JSON lines the child prints into board updates and history records. A
 * direct fixture starts its child at once, and its unit begins when the child reports a phase
 * other than waiting; any other fixture waits for a start request on the board, and its unit
 * begins as soon as the child runs. Stop only raises a flag that the waiting loops poll, so Join
 * has to follow it before the object goes away.
 */
#include "programs/station/fixture_loop.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

#include "app/printable_text.h"
#include "platform/os/child_process.h"
#include "platform/os/termination_signals.h"
#include "text/hex_text.h"
#include "upgrade/transfer_outcome.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The fixture's display of a progress phase.
FixtureActivity ActivityOfPhase(const std::string& phase, bool direct) {
    // A phase not named here falls through to the last line, so "waiting" shows as WaitingForUnit
    // on a direct fixture and as Connecting on another.
    if (phase == "sending") return FixtureActivity::Sending;
    if (phase == "pause") return FixtureActivity::Pause;
    if (phase == "draining") return FixtureActivity::Draining;
    return direct ? FixtureActivity::WaitingForUnit : FixtureActivity::Connecting;
}

// The first line of what a child said on standard error: why it could not open the converter.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    // The prefix is 11 characters long; it goes because the station puts its own fixture label in
    // front.
    if (line.rfind("zal-flash: ", 0) == 0) line.erase(0, 11);
    return line.size() > 300 ? line.substr(0, 300) : line;
}

}  // namespace

FixtureLoop::FixtureLoop(const FixtureConfig& fixture, const StationRun& run, StationBoard& board,
                         StationRecorder& recorder)
    : fixture_(fixture), run_(run), board_(board), recorder_(recorder) {}

// Destroying a std::thread that is still joinable terminates the program, hence both calls. This
// can block until a running child has closed its output and ended.
FixtureLoop::~FixtureLoop() {
    Stop();
    Join();
}

// Call it once per run: assigning over a thread not yet joined would terminate the program.
void FixtureLoop::Start() {
    thread_ = std::thread([this] { Run(); });
}

void FixtureLoop::Stop() { stopping_ = true; }

void FixtureLoop::Join() {
    if (thread_.joinable()) thread_.join();
}

// Sleeps in steps of 50 ms, so that Stop cuts a long retry pause short.
void FixtureLoop::Pause(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool FixtureLoop::WaitForStart() {
    // The sequence is read before the request is looked for, so a change that comes between the
    // check and the wait still differs from the number passed on.
    uint64_t seen = board_.Sequence();
    board_.SetActivity(fixture_.number, FixtureActivity::WaitingForStart);
    while (!stopping_) {
        if (board_.TakeStartRequest(fixture_.number)) return true;
        seen = board_.WaitForChange(seen, 200);
    }
    return false;
}

void FixtureLoop::Run() {
    while (!stopping_) {
        if (board_.IsPaused(fixture_.number)) {
            board_.SetActivity(fixture_.number,
                               fixture_.direct ? FixtureActivity::WaitingForUnit : FixtureActivity::WaitingForStart);
            while (!stopping_ && board_.IsPaused(fixture_.number)) board_.WaitForChange(board_.Sequence(), 200);
            // Back to the top, so that a Stop given during the pause ends the loop before another
            // child starts.
            continue;
        }
        if (!fixture_.direct && !WaitForStart()) break;
        if (stopping_) break;
        RunOneChild();
    }
    board_.SetActivity(fixture_.number, FixtureActivity::Stopped);
}

// Fills in only what identifies the unit; times, status and verdict are left to the caller, which
// needs them at the start and again at the end.
UnitSummary FixtureLoop::SummaryOf(const UpgradeRecord& record) const {
    UnitSummary unit;
    unit.upgradeId = record.upgradeId;
    unit.fixture = fixture_.number;
    unit.fixtureName = fixture_.name;
    unit.device = fixture_.device;
    unit.converter = record.converter;
    return unit;
}

// A history that cannot be written is reported and nothing more: the upgrade goes on. Callers pass
// true when the recorder is off.
void FixtureLoop::SayIfNotWritten(bool written, const std::string& why) const {
    if (!written && run_.problemLine)
        run_.problemLine("fixture " + std::to_string(fixture_.number) + ": the history was not written: " + why);
}

void FixtureLoop::RunOneChild() {
    const int n = fixture_.number;
    // The child runs with --no-history because this class records the unit itself; --json gives
    // the event lines that handleLine reads.
    std::vector<std::string> argv{run_.flashProgram, "--json", "--no-history", "--device", fixture_.device};
    if (fixture_.direct) argv.push_back("--wait-for-unit");
    argv.push_back(fixture_.imagePath);

    ChildProcess child;
    std::string error;
    board_.SetActivity(n, fixture_.direct ? FixtureActivity::WaitingForUnit : FixtureActivity::Connecting);
    // No unit has begun yet, so a failed start leaves no record; after the pause, Run goes round
    // again.
    if (!child.Start(argv, true, &error)) {
        if (run_.problemLine) run_.problemLine("fixture " + std::to_string(n) + ": " + error);
        Pause(run_.retrySeconds);
        return;
    }

    UpgradeRecord record;
    bool unitBegun = false;
    std::string log, pending, errors;
    std::string phase = "waiting";
    bool resultSeen = false;
    std::string status, reason, converter;
    int failureClass = 0;
    Clock::time_point unitStart{}, sendingStart{};
    uint32_t sendingStartBytes = 0;
    bool askedToStop = false;

    // Repeated calls do nothing, so each progress event may call it. The unit's clock starts here,
    // not when the child was started, which keeps a direct fixture's idle wait out of its
    // duration.
    auto beginUnit = [&] {
        if (unitBegun) return;
        unitBegun = true;
        unitStart = Clock::now();
        record =
            NewUpgradeRecord("zal-station", fixture_.device, fixture_.imagePath, nullptr, 0, fixture_.direct, false);
        record.upgradeId = NewUpgradeId();
        record.station = run_.stationName;
        record.imageSha256 = fixture_.imageSha256;
        record.imageLength = fixture_.imageLength;
        record.converter = converter.empty() ? fixture_.converter : converter;
        record.status = "running";
        record.fixture = std::to_string(n);
        std::string why;
        SayIfNotWritten(!recorder_.Enabled() || recorder_.Begin(&record, &why), why);
        UnitSummary unit = SummaryOf(record);
        unit.startedAt = std::time(nullptr);
        unit.status = "running";
        board_.UnitStarted(n, unit);
        // Log text that came before the unit began was only collected; the board gets it here in
        // one piece.
        if (!log.empty()) board_.UnitLog(n, log);
    };
    if (!fixture_.direct) beginUnit();

    auto handleLine = [&](const std::string& line) {
        // With exceptions off, text that is not JSON comes back as discarded and is skipped. A
        // field of the wrong type still makes value() throw, which the reading loop catches.
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) return;
        const std::string kind = event.value("event", "");
        if (kind == "log") {
            std::string text = event.value("text", "");
            if (event.contains("text_hex") && event["text_hex"].is_string())
                BytesFromHex(event["text_hex"].get<std::string>(), &text);
            if (event.value("reset", false)) log.clear();
            log += text;
            if (unitBegun) board_.UnitLog(n, text);
        } else if (kind == "progress") {
            const std::string newPhase = event.value("phase", phase);
            const uint32_t bytes = event.value("bytes", 0u), total = event.value("total", 0u);
            if (fixture_.direct && newPhase != "waiting") beginUnit();
            // Each entry into "sending" restarts the measurement, so time spent in a pause does
            // not lower the rate.
            if (newPhase == "sending" && phase != "sending") {
                sendingStart = Clock::now();
                sendingStartBytes = bytes;
            }
            if (newPhase != phase) board_.SetActivity(n, ActivityOfPhase(newPhase, fixture_.direct));
            phase = newPhase;
            double rate = 0, left = -1;
            if (phase == "sending") {
                const double elapsed = SecondsSince(sendingStart);
                // The first 0.2 s give no estimate, and requiring progress keeps the rate above
                // zero for the division below. From 1000 bytes at the start to 5000 of 9000 after
                // 2 s, the rate is 2000 bytes a second with 2 s left.
                if (elapsed > 0.2 && bytes > sendingStartBytes) {
                    rate = (bytes - sendingStartBytes) / elapsed;
                    left = total > bytes ? (total - bytes) / rate : 0;
                }
            }
            board_.SetProgress(n, bytes, total, rate, left);
        } else if (kind == "result") {
            resultSeen = true;
            // A result that names no status counts as failed.
            status = event.value("status", "failed");
            failureClass = event.value("class", 0);
            reason = event.value("reason", "");
            converter = event.value("converter", "");
            if (!converter.empty()) board_.SetConverter(n, converter);
        }
    };

    std::vector<ChildProcess*> watched{&child};
    // Runs until both streams are closed rather than until the child exits, so that a result
    // written just before the exit is still read.
    while (child.OutputOpen() || child.ErrorsOpen()) {
        // Ending, or paused while no unit has asked yet: the waiting child is given up, so that no
        // new unit starts on a paused fixture. A unit already under way finishes.
        if (!askedToStop && (stopping_ || (!unitBegun && board_.IsPaused(n)))) {
            askedToStop = true;
            child.AskToStop();
        }
        WaitForChildren(watched, 200);
        child.ReadOutput(&pending);
        child.ReadErrors(&errors);
        if (errors.size() > 64 * 1024) errors.erase(0, errors.size() - 64 * 1024);
        // A read may stop in the middle of a line: only text up to a line end is handled, and the
        // rest stays in pending for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            try {
                handleLine(pending.substr(0, end));
            } catch (const nlohmann::json::exception&) {
                // A line of the wrong shape is passed over; the unit's verdict comes from its result.
            }
            pending.erase(0, end + 1);
        }
    }
    child.Wait(-1);

    // Only a direct fixture gets here, as any other began its unit right after the start.
    if (!unitBegun) {
        // The child ended before a unit asked: the station is ending, or the converter could not be
        // opened (unplugged, in use). No unit, no row: the fixture says why and tries again.
        // Ctrl-C on the station's terminal reaches the children too, before the station has asked.
        if (!stopping_ && !askedToStop && TerminationRequest() == 0) {
            // The reason from a result comes first, then the child's first error line, then how
            // the process ended.
            std::string why = reason.empty() ? FirstLine(errors) : reason;
            if (why.empty())
                why = child.signal() ? "the upgrade process ended by signal " + std::to_string(child.signal())
                                     : "the upgrade process ended (" + std::to_string(child.exitCode()) + ")";
            if (run_.problemLine) run_.problemLine("fixture " + std::to_string(n) + " (" + fixture_.name + "): " + why);
            board_.SetActivity(n, fixture_.direct ? FixtureActivity::WaitingForUnit : FixtureActivity::WaitingForStart);
            // Without this pause, a converter that stays unplugged would have children started in
            // a tight loop.
            Pause(run_.retrySeconds);
        }
        return;
    }

    // A child that ended without its result (a crash, a signal) never leaves an ok behind.
    if (!resultSeen) {
        status = "failed";
        if (reason.empty())
            reason = child.signal()
                         ? "the upgrade process ended by signal " + std::to_string(child.signal())
                         : "the upgrade process ended without a verdict (" + std::to_string(child.exitCode()) + ")";
        // For example, exit code 1 with an error line gives "the upgrade process ended without a
        // verdict (1): " and then that line.
        if (errors.size()) reason += ": " + FirstLine(errors);
    }
    record.endedAt = UtcNowIso8601();
    record.status = status;
    record.failureClass = failureClass;
    record.log = log;
    // The converter named in the result replaces the configured one that the record began with.
    if (!converter.empty()) record.converter = converter;
    std::string why;
    SayIfNotWritten(!recorder_.Enabled() || recorder_.Complete(record, &why), why);

    UnitSummary unit = SummaryOf(record);
    // The wall-clock start is reckoned back from the steady clock: a unit ending at 1000 after
    // 42.7 s started at 958, the fraction being dropped.
    unit.startedAt = std::time(nullptr) - static_cast<std::time_t>(SecondsSince(unitStart));
    unit.seconds = SecondsSince(unitStart);
    unit.status = status;
    unit.failureClass = failureClass;
    unit.className = FailureClassName(failureClass);
    unit.reason = reason;
    board_.UnitEnded(n, unit);
    board_.SetProgress(n, 0, 0, 0, -1);
    if (run_.verdictLine) {
        char line[512];
        // snprintf cuts this part at 511 characters; the reason is appended outside the buffer, so
        // its length does not matter.
        std::snprintf(line, sizeof line, "fixture %d (%s): %s%s%s  %.1f s  %s  %s", n,
                      PrintableText(fixture_.name).c_str(), status.c_str(), failureClass ? " " : "",
                      failureClass ? unit.className.c_str() : "", unit.seconds,
                      PrintableText(fixture_.imageName).c_str(), record.upgradeId.c_str());
        run_.verdictLine(std::string(line) + (reason.empty() ? "" : "  (" + PrintableText(reason) + ")"));
    }
}
