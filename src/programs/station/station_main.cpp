// zal-station: a production line's bench of one to eight fixtures, each upgrading unit after unit
// as it arrives, every attempt recorded.
//
//   zal-station [--config station.ini] [--history FILE|URL] [--station NAME] [--listen ADDR:PORT]
//               [--name N=TEXT]... [--device N=DEVICE]... [--image N=FILE]... [--flash PATH] [--check]
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/printable_text.h"
#include "history/history_target.h"
#include "history/upgrade_history.h"
#include "platform/engine/engine.h"
#include "platform/os/file_access.h"
#include "platform/os/termination_signals.h"
#include "programs/station/fixture_loop.h"
#include "programs/station/page/station_page.h"
#include "programs/station/station_board.h"
#include "programs/station/station_config.h"
#include "programs/station/station_notify.h"
#include "programs/station/station_recorder.h"
#include "programs/station/station_terminal.h"
#include "upgrade/transfer_outcome.h"

namespace {

// Also returned when the live page cannot start. A command line that CLI11 rejects ends with
// CLI11's own code instead.
constexpr int kExitRefused = 2;

// Lines the fixture threads hand to the terminal: written by the main thread only, so that they
// never cut into the fixture lines it redraws.
struct Messages {
    // Guards lines: Add is called through the callbacks given to the fixture loops, Take by the
    // main loop.
    std::mutex mutex;
    std::deque<std::pair<bool, std::string>> lines;  // (a problem, for standard error; the text)
    void Add(bool problem, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(problem, text);
    }
    // Empties the queue by a swap under the lock, so printing happens after the lock is released
    // and a slow terminal holds up no fixture. Lines come out in the order they were added, each
    // once.
    std::deque<std::pair<bool, std::string>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<std::pair<bool, std::string>> out;
        out.swap(lines);
        return out;
    }
};

// With the program in /opt/zal this gives /opt/zal/zal-flash. When the directory cannot be found
// the bare file name comes back.
std::string FlashBesideUs() {
    char dir[MAX_PATHNAME_LEN] = "";
    std::string name = "zal-flash";
#ifdef _WIN32
    name += ".exe";
    const char* separator = "\\";
#else
    const char* separator = "/";
#endif
    if (GetProjectDir(dir) != 0) return name;
    return std::string(dir) + separator + name;
}

// Goes on after a bad entry, so that each one is reported in the same run. When a number is given
// twice the later value wins: 2=A then 2=B leaves B.
void ParseAssignments(const std::vector<std::string>& given, const char* option, std::map<int, std::string>* into,
                      std::vector<std::string>* problems) {
    for (const std::string& text : given) {
        int n = 0;
        std::string value;
        if (!ParseFixtureAssignment(text, &n, &value))
            problems->push_back(std::string(option) + " " + PrintableText(text) + ": give N=VALUE with N from 1 to " +
                                std::to_string(kMaxFixtures));
        else
            (*into)[n] = value;
    }
}

// The fixture block on a terminal: drawn over the previous one.
class Display {
public:
    explicit Display(bool terminal) : terminal_(terminal) {}
    // Builds one string, in the order erase, new lines, fixture block, so that the block stays
    // below the messages. Without a terminal only the messages are written.
    void Draw(const std::vector<FixtureSnapshot>& fixtures, std::deque<std::pair<bool, std::string>> lines) {
        std::string text;
        // Back to the first column, up over the old block and erase from there down; with three
        // fixtures that is 3 rows up. Skipped while nothing is drawn, since terminals take a count
        // of 0 as 1 and a line above would be lost.
        if (terminal_ && drawn_ > 0) text += "\r\033[" + std::to_string(drawn_) + "A\033[J";
        for (auto& [problem, line] : lines) {
            if (problem) {
                // What is gathered so far, the erasing included, must reach the terminal before
                // the problem goes out on the other stream; otherwise the problem would be printed
                // below the old block and then erased with the wrong rows.
                std::fputs(text.c_str(), stdout);
                std::fflush(stdout);
                text.clear();
                if (terminal_) drawn_ = 0;
                std::fprintf(stderr, "zal-station: %s\n", line.c_str());
                std::fflush(stderr);
            } else {
                text += line + "\n";
            }
        }
        if (terminal_) {
            // One column short of the edge: a line that wrapped would take two rows, and the next
            // erase, which counts one row per fixture, would leave remains behind.
            const int width = TerminalWidth() - 1;
            for (const FixtureSnapshot& f : fixtures) text += FixtureLine(f, width) + "\n";
            drawn_ = static_cast<int>(fixtures.size());
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

private:
    bool terminal_;
    // Rows the last block took, which the next Draw moves up by; 0 while there is no block to
    // erase.
    int drawn_ = 0;
};

// The UTC time of an ISO 8601 text as the history writes it (2026-12-17T08:00:00Z); 0 when not one.
std::time_t ParseUtc(const std::string& text) {
    std::tm t{};
    // All six numbers must be there, so an empty text, as for a missing end, gives 0. Reading
    // stops after the seconds; the closing Z is not checked.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec) != 6)
        return 0;
    // std::tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
#ifdef _WIN32
    // The fields are UTC; mktime would take them as local time and shift the result by the zone's
    // offset.
    return _mkgmtime(&t);
#else
    return timegm(&t);
#endif
}

// Today's units of this station's fixtures, from its history, onto the board: a restart (or a
// power cut) loses none of the day's figures.
void SeedBoardFromHistory(StationBoard& board, const std::string& path, const std::string& station) {
    std::vector<UpgradeRecord> rows;
    std::string error;
    // A history that cannot be read does not keep the station from starting; the board is just not
    // seeded.
    if (!ReadLastUpgradeRecords(path, 5000, &rows, &error)) return;
    // The day is the local one although the rows hold UTC, so the counts turn over at the
    // station's midnight.
    const long today = LocalDay(std::time(nullptr));
    std::map<int, std::string> names;
    for (const FixtureSnapshot& f : board.Fixtures()) names[f.number] = f.name;
    for (const UpgradeRecord& r : rows) {
        // The history may also hold rows of other stations and other programs, and a row still
        // running has no verdict to count.
        if (r.station != station || r.status == "running" || r.program != "zal-station") continue;
        // A fixture text that is no number gives 0, which the lookup in names then drops, as
        // fixtures are numbered from 1.
        const int n = std::atoi(r.fixture.c_str());
        const std::time_t started = ParseUtc(r.startedAt);
        // Rows of a fixture no longer configured are dropped here, which also means names[n] below
        // finds an entry and never adds one.
        if (!names.count(n) || started == 0 || LocalDay(started) != today) continue;
        UnitSummary unit;
        unit.upgradeId = r.upgradeId;
        unit.fixture = n;
        unit.fixtureName = names[n];
        unit.device = r.device;
        unit.converter = r.converter;
        unit.startedAt = started;
        const std::time_t ended = ParseUtc(r.endedAt);
        // 08:00:00 to 08:00:42 gives 42. A missing end reads as 0, before any start, and so gives
        // 0 seconds, as does a clock set back during the unit.
        unit.seconds = ended >= started ? double(ended - started) : 0;
        unit.status = r.status;
        unit.failureClass = r.failureClass;
        unit.className = FailureClassName(r.failureClass);
        board.UnitEnded(n, unit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptorsOpen();
    CatchTerminationSignals();
    // Until the fixtures start there is no unit to end cleanly, so a request may end the process
    // at once. This is turned off just before the loops are made.
    EndAtOnceOnTermination(true);

    CLI::App app{
        "Runs a production line's fixtures: each upgrades unit after unit as they arrive, and every "
        "attempt is recorded.",
        "zal-station"};
    // CLI11 accepts /name as an option on Windows by default; with this off the command line reads
    // the same on every system.
    app.allow_windows_style_options(false);
    std::string configPath, flash;
    StationOverrides overrides;
    std::vector<std::string> names, devices, images;
    bool check = false;
    app.add_option("--config", configPath, "the station's configuration, station.ini");
    app.add_option("--history", overrides.history,
                   "History: record each unit in this SQLite file, or first there and then on a PostgreSQL server "
                   "(postgresql://... or service=NAME); off: nowhere");
    app.add_option("--station", overrides.station,
                   "Station: this station's name in the history (default: the host name)");
    app.add_option("--listen", overrides.listen, "Listen: the live page's address (default 127.0.0.1:8080)");
    app.add_option("--name", names, "N=TEXT: fixture N's Name");
    app.add_option("--device", devices, "N=DEVICE: fixture N's Device (any device string zal-flash takes)");
    app.add_option("--image", images, "N=FILE: fixture N's Image");
    app.add_option("--flash", flash,
                   "the zal-flash to run each unit's upgrade with (default: the one beside zal-station)");
    app.add_flag("--check", check, "check the configuration (images, devices, converters) and start nothing");
    app.set_version_flag("--version", std::string("zal-station ") + ZAL_VERSION);
    app.footer(
        "Keys (on a terminal): 1 to 8 start that fixture (segmented images), q ends the station.\n"
        "Exit status: 0 ended as asked; 2 the configuration was refused and nothing was started.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version; exit prints the text and returns 0 for
        // those, an error code for the rest.
        return app.exit(e);
    }

    // Each stage below adds to this list and runs only while it is empty, because it uses what the
    // stage before produced. Within a stage the problems are gathered, so one start can report
    // several.
    std::vector<std::string> problems;
    ParseAssignments(names, "--name", &overrides.names, &problems);
    ParseAssignments(devices, "--device", &overrides.devices, &problems);
    ParseAssignments(images, "--image", &overrides.images, &problems);
    StationConfig config;
    if (problems.empty() && ReadStationConfig(configPath, overrides, &config, &problems))
        CheckStationConfig(&config, &problems);
    HistoryTarget target;
    // Without a history the target's path is left unset, and the recorder's Enabled() is what
    // later steps ask.
    if (problems.empty() && !config.noHistory) {
        std::string error;
        if (!ChooseHistoryTarget(config.history, "", config.station, &target, &error))
            problems.push_back("the history: " + error);
        else if (target.localPath.empty() && !config.history.empty())
            problems.push_back("the history: no place to keep it");
    }
    ListenAddress listen;
    if (problems.empty()) {
        std::string error;
        if (!ParseListenAddress(config.listen, &listen, &error)) problems.push_back(error);
    }
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "zal-station: %s\n", p.c_str());
        std::fprintf(stderr, "zal-station: the configuration was refused; nothing was started\n");
        return kExitRefused;
    }
    StationRun run;
    run.flashProgram = flash.empty() ? FlashBesideUs() : flash;
    run.stationName = target.station.empty() ? HostName() : target.station;
    // Written back so that the recorder, the page and the seeding of the board use one name.
    // Seeding compares it with each row's station, so a differing name would lose the day's
    // counts.
    target.station = run.stationName;

    for (const FixtureConfig& f : config.fixtures)
        std::printf("fixture %d (%s): %s  %s  %s, %u bytes  sha256 %s\n", f.number, PrintableText(f.name).c_str(),
                    PrintableText(f.device).c_str(), PrintableText(f.imageName).c_str(),
                    f.direct ? "direct" : "segmented", f.imageLength, f.imageSha256.c_str());
    std::fflush(stdout);
    // A check ends after the summary, before rows in the history are closed or the page starts to
    // listen.
    if (check) return 0;

    StationRecorder recorder(target);
    // This has to come before any loop starts: it closes the running rows under this station's
    // name, and would close those of units just begun. A failure is reported and the station goes
    // on.
    if (recorder.Enabled()) {
        int closed = 0;
        std::string error;
        if (!recorder.CloseInterrupted(&closed, &error))
            std::fprintf(stderr, "zal-station: the history: %s\n", error.c_str());
        else if (closed > 0)
            std::printf("%d unit%s left running by the last run recorded as interrupted\n", closed,
                        closed == 1 ? "" : "s");
    }

    // Filled before it is shared: seeding takes the fixtures' numbers and names from it, and the
    // page and the loops work on it afterwards.
    StationBoard board;
    for (const FixtureConfig& f : config.fixtures) {
        FixtureSnapshot s;
        s.number = f.number;
        s.name = f.name;
        s.device = f.device;
        s.converter = f.converter;
        s.imageName = f.imageName;
        s.imageKind = f.direct ? "direct" : "segmented";
        s.imageLength = f.imageLength;
        s.imageSha256 = f.imageSha256;
        // A direct image starts when a unit turns up; a segmented one waits for its start key.
        s.activity = f.direct ? FixtureActivity::WaitingForUnit : FixtureActivity::WaitingForStart;
        board.AddFixture(s);
    }
    // The counts since midnight go on from where the last run of the day left them.
    if (recorder.Enabled()) SeedBoardFromHistory(board, target.localPath, run.stationName);
    // Started before the fixture loops, so that a failure here can return with no fixture thread
    // to stop and join.
    if (listen.enabled) {
        StationPageOptions page;
        page.listen = listen;
        page.stationName = target.station;
        page.history = target;
        std::string error;
        if (!StartStationPage(board, page, &error)) {
            std::fprintf(stderr, "zal-station: %s\n", error.c_str());
            return kExitRefused;
        }
        std::printf("live page: http://%s:%d/\n", ListenUrlHost(listen.host).c_str(), StationPagePort());
        std::fflush(stdout);
    }
    Messages messages;
    // Both callbacks must be set before the loops are made from run. They hold messages by
    // reference, so messages is declared before the loops and outlives them.
    run.verdictLine = [&](const std::string& line) { messages.Add(false, line); };
    run.problemLine = [&](const std::string& line) { messages.Add(true, line); };

    // From here a request to end is honoured by ending every fixture's unit cleanly.
    EndAtOnceOnTermination(false);
    // Held by pointer, so that a loop already started keeps its address when the vector grows.
    std::vector<std::unique_ptr<FixtureLoop>> loops;
    for (const FixtureConfig& f : config.fixtures) {
        loops.push_back(std::make_unique<FixtureLoop>(f, run, board, recorder));
        loops.back()->Start();
    }
    const bool terminal = StdoutIsTerminal();
    const bool keys = StartKeys();
    NotifyServiceManager("READY=1\nSTATUS=" + std::to_string(config.fixtures.size()) + " fixtures running");
    const long watchdogMs = WatchdogIntervalMs();
    auto lastWatchdog = std::chrono::steady_clock::now();

    Display display(terminal);
    // A value the board's count does not start from, so the first pass on a terminal draws the
    // block.
    uint64_t shown = ~uint64_t(0);
    // Set a second back, so the 200 ms limit between drawings is already over on the first pass.
    auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    bool quit = false;
    while (!quit) {
        if (keys) {
            // The wait for a key also paces the loop: with no typing a pass comes about every 100
            // ms, which bounds how late a termination request or a verdict is noticed.
            const int key = ReadKey(100);
            if (key >= '1' && key <= '8') board.RequestStart(key - '0');
            if (key == 'q' || key == 'Q') quit = true;
        } else {
            // The timeout keeps the loop turning while the board is still, since the watchdog, the
            // termination request and the messages are looked at only here.
            board.WaitForChange(board.Sequence(), 200);
            // On a terminal the lines are redrawn at most five times a second anyway.
            if (terminal) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (TerminationRequest() != 0) quit = true;
        const auto now = std::chrono::steady_clock::now();
        // Sent from this loop and not from a thread of its own, so that the notifications cease if
        // the loop hangs.
        if (watchdogMs > 0 && now - lastWatchdog >= std::chrono::milliseconds(watchdogMs)) {
            NotifyServiceManager("WATCHDOG=1");
            lastWatchdog = now;
        }
        // Redrawn at most five times a second: a fixture's progress comes far more often.
        const uint64_t sequence = board.Sequence();
        auto lines = messages.Take();
        // Waiting lines are printed at once, whatever the time since the last drawing. A change of
        // the board alone waits for the 200 ms, and without a terminal draws nothing.
        if (!lines.empty() || (terminal && sequence != shown && now - lastDraw >= std::chrono::milliseconds(200))) {
            display.Draw(board.Fixtures(), std::move(lines));
            // The count was read before the fixtures were copied: a change in between is at worst
            // drawn twice, not missed.
            shown = sequence;
            lastDraw = now;
        } else if (!terminal) {
            shown = sequence;
        }
    }

    NotifyServiceManager("STOPPING=1");
    // All are told to stop before the first is joined, so the units wind down side by side:
    // endings of 10, 20 and 5 seconds take about 20, not 35.
    for (auto& loop : loops) loop->Stop();
    for (auto& loop : loops) loop->Join();
    board.SetStopping();
    // After the joins no fixture thread can add a line, so this last Take gets the final verdicts.
    display.Draw(board.Fixtures(), messages.Take());
    // The page was given the board by reference and must end before main returns and the board is
    // gone.
    StopStationPage();
    EndKeys();
    return 0;
}
