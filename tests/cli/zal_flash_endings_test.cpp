// How zal-flash ends: by a signal or a reader gone (the upgrade ended the way Abort ends it, then
// the program by that signal), with exit 3 when no device could be opened, never exit 0 when the
// converter's pins stayed changed, never with a trace that overwrote the firmware file; a reader
// of standard output that stops reading neither stalls the upgrade nor keeps a signal from ending it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/zal_flash_fixture.h"
#include "history/upgrade_history.h"

namespace {

// Runs the real zal-flash as a child process and judges it by what it leaves behind: its wait
// status, output, standard error file, device trace and history rows. The fixture's helpers come
// in two styles: RunAndInterrupt carries one run from start to end and returns an Ending, while
// StartIntoFullPipe only starts the child, and the test then watches files with WaitForText and
// reaps the child with WaitForEnd. Both send standard error to the same "err" file in the test's
// folder, so a run's text has to be read before the next run starts. Waits that poll have a
// deadline, after which a child that hangs is killed or the test fails. The later tests need no
// interruption and go through the fixture's Flash.
struct Ending {
    bool bySignal = false;
    int signal = 0;
    int status = -1;
    std::string err;
};

class ZalFlashEndings : public ZalFlashTest {
protected:
    // Starts zal-flash with its standard output into a pipe. Once the log has shown cue, sends
    // signalToSend, or with 0 closes the pipe's reading end as `| head -1` would; then waits.
    Ending RunAndInterrupt(const std::vector<std::string>& arguments, const std::string& cue, int signalToSend) {
        int out[2];
        if (pipe(out) != 0) return {};
        const std::string errPath = (dir_ / "err").string();
        const pid_t child = fork();
        if (child == 0) {
            // SIGQUIT ends a process with a core dump by default; a limit of zero keeps that case
            // from leaving a core file in the program's folder.
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // The forked copy must leave through _exit whatever fails, or it would go on running
            // the tests as a second test program. 120 means the folder could not be entered, 121
            // that the program could not be started.
            if (chdir(ZAL_BIN_DIR) != 0) _exit(120);
            setenv("ZAL_SIM_CLOCK_SCALE", "20", 1);
            dup2(out[1], STDOUT_FILENO);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, STDIN_FILENO);
            // The child gives up its copy of the reading end. If it kept one, the parent's close
            // would not leave the pipe without a reader, and the program's next write would not
            // meet a broken pipe.
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>("./zal-flash")};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv("./zal-flash", argv.data());
            _exit(121);
        }
        close(out[1]);
        std::string log;
        // One deadline of 60 s covers both the wait for the cue and the wait for the end, so a cue
        // that comes after 50 s leaves 10 s for ending.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log.find(cue) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{out[0], POLLIN, 0};
            // The poll returns after 100 ms at the latest, so the deadline is looked at even when
            // the program prints nothing. A read of zero bytes means the program has closed its
            // output before the cue came; the check after the loop reports that.
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            log.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_NE(log.find(cue), std::string::npos) << "the upgrade never showed " << cue;
        if (signalToSend != 0)
            kill(child, signalToSend);
        else
            close(out[0]);
        // Whatever it still writes is read and dropped, unless the reader is gone.
        int raw = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. After a SIGKILL the loop
        // goes round again until the child is reaped, so no zombie is left and raw holds its true
        // end.
        while (waitpid(child, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                kill(child, SIGKILL);
                ADD_FAILURE() << "zal-flash did not end";
            }
            // In the signal cases the pipe is kept drained, so a program that still has closing
            // messages to write is not held up by a full pipe. The 10 ms poll also paces the loop,
            // as the sleep does in the other branch.
            if (signalToSend != 0) {
                char buffer[512];
                pollfd p{out[0], POLLIN, 0};
                if (poll(&p, 1, 10) > 0 && read(out[0], buffer, sizeof buffer) <= 0) {
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (signalToSend != 0) close(out[0]);
        Ending ending;
        // A wait status describes either a signal or an exit, so only one of the two fields gets a
        // value: death by SIGTERM gives signal SIGTERM and status -1, and exit 3 gives signal 0
        // and status 3.
        ending.bySignal = WIFSIGNALED(raw);
        ending.signal = ending.bySignal ? WTERMSIG(raw) : 0;
        ending.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        ending.err = ReadWholeFile(errPath);
        return ending;
    }

    // Starts zal-flash with its standard output into a pipe that is full before it starts and is
    // not read: every write the program makes would wait. Returns the child; *reading is the
    // pipe's reading end.
    pid_t StartIntoFullPipe(const std::vector<std::string>& arguments, const std::string& history, int* reading,
                            size_t* filled) {
        int out[2];
        if (pipe(out) != 0) return -1;
        // The pipe is made small and its writing end non-blocking, so that filling it ends with a
        // failed write instead of waiting forever. With 4096 bytes granted, eight blocks of 512 go
        // in, the ninth write fails and *filled is 4096.
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        fcntl(out[1], F_SETFL, O_NONBLOCK);
        *filled = 0;
        const std::string stuffing(512, '#');
        for (ssize_t n; (n = write(out[1], stuffing.data(), stuffing.size())) > 0;) *filled += static_cast<size_t>(n);
        // Blocking mode has to come back before the fork: the flag belongs to the open pipe, which
        // the child shares through dup2. Left non-blocking, the program's writes would fail at
        // once instead of waiting, and the tests would no longer show a stalled reader.
        fcntl(out[1], F_SETFL, 0);
        const std::string errPath = (dir_ / "err").string();
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(ZAL_BIN_DIR) != 0) _exit(120);
            setenv("ZAL_SIM_CLOCK_SCALE", "20", 1);
            setenv("ZAL_HISTORY", history.c_str(), 1);
            dup2(out[1], STDOUT_FILENO);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, STDIN_FILENO);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>("./zal-flash")};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv("./zal-flash", argv.data());
            _exit(121);
        }
        close(out[1]);
        *reading = out[0];
        return child;
    }
    // Counts matches that do not overlap, since the search goes on behind each match: "aa" is
    // found twice in "aaaa". The text looked for must not be empty, or the search would never move
    // forward.
    static size_t Count(const std::string& text, const std::string& what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
        return found;
    }
    // Waits until the file holds `what` `times` times; false after `seconds`.
    static bool WaitForText(const std::string& path, const std::string& what, int seconds, size_t times = 1) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The file is read again from its start in each round, so it may grow while it is watched.
        // The text is looked for before the clock, so a text already there counts even with a
        // deadline of 0 s.
        while (Count(ReadWholeFile(path), what) < times) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Waits for the child's end, killing it after `seconds`; *killed says so.
    static int WaitForEnd(pid_t child, int seconds, bool* killed) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int raw = 0;
        *killed = false;
        while (waitpid(child, &raw, WNOHANG) == 0) {
            // *killed makes sure SIGKILL is sent once; the loop then goes on until the child is
            // reaped. The result is the raw wait status, to be taken apart with WIFEXITED and
            // WIFSIGNALED.
            if (std::chrono::steady_clock::now() > give_up && !*killed) {
                kill(child, SIGKILL);
                *killed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return raw;
    }
    // Returns only when the last writing end of the pipe is closed, so the caller must have closed
    // its own copy first. It has no deadline of its own.
    static std::string ReadToEnd(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    // A newline at the very end adds no empty line, so "a\nb\n" gives two lines and back() is the
    // last call of a trace.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(ZalFlashEndings, ARequestToEndAbortsTheUpgradeCleansUpAndEndsByItsSignal) {
    // Two long segments: the request comes while the first one's command pause runs.
    const std::string image = Write("image.chy", Segmented(60000, {{0, 30000, 0, 13, 1}, {30000, 30000, 0, 13, 2}}));
    struct Case {
        const char* name;
        int sent;  // 0: the reader of standard output goes away
        int endedBy;
    };
    // A request sent as a signal must show up as that same signal in the wait status. For the
    // reader that goes away nothing is sent; the program meets the broken pipe by itself and must
    // end by SIGPIPE.
    const Case cases[] = {
        {"Ctrl-C", SIGINT, SIGINT},    {"SIGTERM", SIGTERM, SIGTERM}, {"terminal closed", SIGHUP, SIGHUP},
        {"SIGQUIT", SIGQUIT, SIGQUIT}, {"reader gone", 0, SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = (dir_ / "trace.jsonl").string();
        fs::remove(trace);
        const Ending e = RunAndInterrupt({"--device", "sim", "--trace", trace, image}, Row(0), c.sent);
        EXPECT_TRUE(e.bySignal) << "exit status " << e.status << "\n" << e.err;
        EXPECT_EQ(e.signal, c.endedBy);

        const auto calls = Lines(ReadWholeFile(trace));
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls.back().find("\"op\":\"FT_Close\""), std::string::npos) << calls.back();
        std::string lastProgram;
        // The converter's pins are programmed more than once in a run, so only the last such call
        // tells what they were left at. Without any such call lastProgram stays empty and the
        // check below fails too.
        for (const auto& call : calls)
            if (call.find("\"op\":\"FT_EE_Program\"") != std::string::npos) lastProgram = call;
        EXPECT_NE(lastProgram.find("\"pins\":[2,3,0,1]"), std::string::npos) << "pins put back: " << lastProgram;
        size_t dataFrames = 0;
        // Each comparison adds 1 or 0, so this counts the trace lines whose data begins with that
        // frame start.
        for (const auto& call : calls) dataFrames += call.find("\"data\":\"55aa5524") != std::string::npos;
        EXPECT_LT(dataFrames, 600u) << "the rest of the image was given up";
    }
}

// The wire never waits for standard output: with a reader that takes nothing the upgrade runs to its
// verdict all the same, a reader that comes back late still gets every log text and the result, and
// a termination signal ends the program whether or not the reader ever reads.
TEST_F(ZalFlashEndings, AReaderThatStopsReadingNeitherStallsTheUpgradeNorHoldsASignal) {
    const std::string image = Write("image.chy", Segmented(60000, {{0, 30000, 0, 13, 1}, {30000, 30000, 0, 13, 2}}));
    // ReadLate drains the pipe once the verdict is on standard error, TerminateUnread sends
    // SIGTERM at that point without reading, and TerminateMidUpgrade sends it after 40 device
    // writes, before any verdict.
    enum class Then { ReadLate, TerminateUnread, TerminateMidUpgrade };
    struct Case {
        const char* name;
        bool json;
        Then then;
    };
    const Case cases[] = {
        {"--json, read after the verdict", true, Then::ReadLate},
        {"log, read after the verdict", false, Then::ReadLate},
        {"--json, never read, SIGTERM after the verdict", true, Then::TerminateUnread},
        {"log, never read, SIGTERM after the verdict", false, Then::TerminateUnread},
        {"--json, never read, SIGTERM during the transfer", true, Then::TerminateMidUpgrade},
    };
    const std::string errPath = (dir_ / "err").string(), trace = (dir_ / "trace.jsonl").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's summary must not be taken for this one's.
        fs::remove(trace);
        fs::remove(errPath);
        // The case's index names its history file, 0.sqlite for the first, so the check for
        // exactly one row below sees this run alone.
        const std::string history = (dir_ / (std::to_string(&c - cases) + ".sqlite")).string();
        std::vector<std::string> arguments{"--device", "sim", "--trace", trace, image};
        if (c.json) arguments.insert(arguments.begin(), "--json");
        int reading = -1;
        size_t filled = 0;
        const pid_t child = StartIntoFullPipe(arguments, history, &reading, &filled);
        // StartIntoFullPipe returns -1 on failure, and kill with -1 would signal every process the
        // user may signal. The test must stop here instead.
        ASSERT_GT(child, 0);
        ASSERT_GT(filled, 0u);
        bool killed = false;
        int raw = 0;
        if (c.then == Then::TerminateMidUpgrade) {
            // The first segment's frames are going out.
            EXPECT_TRUE(WaitForText(trace, "\"op\":\"FT_Write\"", 60, 40)) << ReadWholeFile(errPath);
            kill(child, SIGTERM);
            raw = WaitForEnd(child, 20, &killed);
            const auto calls = Lines(ReadWholeFile(trace));
            ASSERT_FALSE(calls.empty());
            EXPECT_NE(calls.back().find("\"op\":\"FT_Close\""), std::string::npos) << calls.back();
        } else {
            // The verdict's summary line on standard error: the upgrade ran to its end unread.
            EXPECT_TRUE(WaitForText(errPath, ": upgraded\n", 60)) << ReadWholeFile(errPath);
            if (c.then == Then::ReadLate) {
                // Reading comes before waiting. The pipe is still full, so a program with output
                // left to hand over could not finish if the test waited for its end first;
                // ReadToEnd makes room and returns when the writing end closes.
                const std::string out = ReadToEnd(reading);
                raw = WaitForEnd(child, 20, &killed);
                ASSERT_GE(out.size(), filled);
                // The output starts with the stuffing that filled the pipe; what the program wrote
                // begins right behind it. The size check above keeps substr from throwing on
                // shorter output.
                const std::string written = out.substr(filled);
                if (c.json) {
                    std::istringstream in(written);
                    std::string log, last;
                    for (std::string line; std::getline(in, line);) {
                        // With exceptions turned off, a line that is not JSON becomes a discarded
                        // value, which is no object, so the check shows the offending line instead
                        // of throwing.
                        const auto event = nlohmann::json::parse(line, nullptr, false);
                        ASSERT_TRUE(event.is_object()) << line;
                        // The log texts are joined before the search, so a row that is spread over
                        // several events is still found.
                        if (event["event"] == "log") log += event["text"].get<std::string>();
                        last = line;
                    }
                    EXPECT_NE(log.find(Row(6)), std::string::npos) << log;
                    EXPECT_NE(last.find("\"event\":\"result\",\"status\":\"ok\""), std::string::npos) << last;
                } else {
                    EXPECT_NE(written.find(Row(6)), std::string::npos) << written;
                }
                EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << ReadWholeFile(errPath);
            } else {
                kill(child, SIGTERM);
                raw = WaitForEnd(child, 15, &killed);
            }
        }
        // The reading end stays open until the program has ended. Closed earlier, it would turn a
        // reader that merely does not read into one that is gone, and SIGPIPE could take the place
        // of SIGTERM.
        close(reading);
        EXPECT_FALSE(killed) << "zal-flash did not end";
        if (c.then != Then::ReadLate) {
            EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << ReadWholeFile(errPath);
        }
        // The history row is there, whatever the reader did.
        std::vector<UpgradeRecord> rows;
        std::string error;
        // Up to five rows are asked for though one is expected, so that a run recorded twice is
        // noticed. A SIGTERM after the verdict leaves the row at "ok"; one during the transfer
        // makes it "failed".
        ASSERT_TRUE(ReadLastUpgradeRecords(history, 5, &rows, &error)) << error;
        ASSERT_EQ(rows.size(), 1u) << ReadWholeFile(errPath);
        EXPECT_EQ(rows[0].status, c.then == Then::TerminateMidUpgrade ? "failed" : "ok");
    }
}

// A child of a parallel run that a signal ends (killed by an operator, the OOM killer) never
// leaves its device reported upgraded, and the run does not exit 0.
TEST_F(ZalFlashEndings, AParallelChildEndedByASignalIsAFailedDeviceAndTheRunFails) {
    const std::string image = Write("image.chy", Segmented(60000, {{0, 30000, 0, 13, 1}, {30000, 30000, 0, 13, 2}}));
    const std::string kept = (dir_ / "kept.ini").string(), killed = (dir_ / "killed.ini").string();
    std::ofstream(kept) << "[DEVICE]\nSerial = KEPT0001\n";
    std::ofstream(killed) << "[DEVICE]\nSerial = KILL0001\n";
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "table");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const std::string history = (dir_ / "history.sqlite").string();
        const pid_t parent = fork();
        if (parent == 0) {
            if (chdir(ZAL_BIN_DIR) != 0) _exit(120);
            setenv("ZAL_SIM_CLOCK_SCALE", "20", 1);
            setenv("ZAL_HISTORY", history.c_str(), 1);
            dup2(out[1], STDOUT_FILENO);
            const int none = open("/dev/null", O_RDWR);
            dup2(none, STDIN_FILENO);
            dup2(none, STDERR_FILENO);
            close(out[0]);
            const std::string a = "sim:" + kept, b = "sim:" + killed;
            if (json)
                execl("./zal-flash", "./zal-flash", "--json", "--device", a.c_str(), "--device", b.c_str(),
                      image.c_str(), static_cast<char*>(nullptr));
            else
                execl("./zal-flash", "./zal-flash", "--device", a.c_str(), "--device", b.c_str(), image.c_str(),
                      static_cast<char*>(nullptr));
            _exit(121);
        }
        // The test's own copy of the writing end must go, or ReadToEnd below would wait forever
        // for the end of the output.
        close(out[1]);
        // Once the killed device's upgrade is under way, its child is found and killed.
        std::string output;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The cue carries the path of the device to be killed, so output of the other device,
        // which runs at the same time, cannot set off the kill too early.
        const std::string cue = json ? "\"device\":\"sim:" + killed : "[sim:" + killed + "] " + Row(0).substr(0, 10);
        while (output.find(cue) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, static_cast<size_t>(n));
        }
        ASSERT_NE(output.find(cue), std::string::npos) << output;
        pid_t victim = -1;
        // Linux lists here the process ids of the children started by the parent's main thread,
        // separated by spaces. The child wanted is the one with the path of killed.ini in its
        // command line.
        std::istringstream children(
            ReadWholeFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
        for (pid_t child; children >> child;)
            if (ReadWholeFile("/proc/" + std::to_string(child) + "/cmdline").find(killed) != std::string::npos)
                victim = child;
        // If no child matched, victim is still -1, and a kill with -1 would reach far beyond this
        // run.
        ASSERT_GT(victim, 0);
        kill(victim, SIGKILL);
        output += ReadToEnd(out[0]);
        close(out[0]);
        bool stuck = false;
        const int raw = WaitForEnd(parent, 60, &stuck);
        EXPECT_FALSE(stuck);
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_NE(WEXITSTATUS(raw), 0);
        if (json) {
            std::map<std::string, std::string> results;
            std::istringstream lines(output);
            for (std::string line; std::getline(lines, line);) {
                const auto event = nlohmann::json::parse(line, nullptr, false);
                // Statuses are appended, not assigned, so a second result for a device shows:
                // "failed" followed by "ok" would give "failedok" and match neither expectation.
                // Lines that are no JSON object are passed over.
                if (event.is_object() && event.value("event", "") == "result")
                    results[event.value("device", "")] += event.value("status", "");
            }
            EXPECT_EQ(results["sim:" + kept], "ok") << output;
            EXPECT_EQ(results["sim:" + killed], "failed") << "one result, failed:\n" << output;
        } else {
            // The last heading is taken, since log lines come before the table. Each row then
            // gives its first two words, device and verdict, and the rest of the line is dropped;
            // the heading lands in the map as a harmless entry of its own.
            const size_t table = output.rfind("\nDEVICE");
            ASSERT_NE(table, std::string::npos) << output;
            std::istringstream rows(output.substr(table));
            std::map<std::string, std::string> verdicts;
            for (std::string device, verdict, rest; rows >> device >> verdict && std::getline(rows, rest);)
                verdicts[device] = verdict;
            EXPECT_EQ(verdicts["sim:" + kept], "ok") << output;
            EXPECT_EQ(verdicts["sim:" + killed], "failed") << output;
        }
    }
}

TEST_F(ZalFlashEndings, CtrlCAtTheAccessCodePromptGivesTheEchoBack) {
    const std::string image = Write("image.chy", Segmented(1000, {{0, 1000, 0, 13, 1}}));
    int terminal = -1;
    // forkpty gives the child a terminal of its own as standard input, output and error, so the
    // prompt appears as it would for an operator. The parent keeps the other side, through which
    // it reads the prompt and looks at the echo setting.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(ZAL_BIN_DIR) != 0) _exit(120);
        // A code inherited from the environment of the test run could answer in place of the
        // operator, and the prompt would never come.
        unsetenv("ZAL_ACCESS_CODE");
        execl("./zal-flash", "./zal-flash", "--applcode", "--device", "sim", image.c_str(),
              static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string shown;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find("access code: ") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(shown.find("access code: "), std::string::npos) << shown;
    termios during{};
    // The prompt turns the echo off just after it is written.
    for (int i = 0; i < 100 && tcgetattr(terminal, &during) == 0 && (during.c_lflag & ECHO); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "no echo while the code is typed";
    // The signal goes straight to the child, not as a typed Ctrl-C, so the result does not depend
    // on how the terminal treats that key during the prompt.
    kill(child, SIGINT);
    int raw = 0;
    waitpid(child, &raw, 0);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT);
    termios after{};
    // The settings belong to the terminal, not to the process, and outlast the child as long as
    // this side is open. They must therefore be read before the close.
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "the echo is back";
    close(terminal);
}

TEST_F(ZalFlashEndings, NoDeviceExitsWithThreeAndSaysWhy) {
    // A device that is never there fails at once: the verdict must not race the worker's end.
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const FlashRun r = Flash(Scenario("Count = 0\n") + " samples/sample-segmented.chy");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("no device could be found or opened"), std::string::npos) << r.err;
    }
}

// A finished transfer is not enough for exit 0. The output still shows Row(6), yet the status is 1
// and standard error names the pins.
TEST_F(ZalFlashEndings, PinsThatStayedChangedNeverExitZero) {
    const FlashRun r = Flash(Scenario("Fail = FT_EE_Program:2\n") + " samples/sample-segmented.chy");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(Row(6)), std::string::npos) << "the transfer itself succeeded";
    EXPECT_NE(r.out.find(Row(20)), std::string::npos);
    EXPECT_NE(r.err.find("pins could not be put back"), std::string::npos) << r.err;
}

TEST_F(ZalFlashEndings, ATraceThatNamesTheFirmwareFileIsRefusedBeforeAnythingIsWritten) {
    const std::vector<uint8_t> bytes(3000, 0x5a);
    const std::string firmware = Write("fw.zal", bytes);
    const fs::path link = dir_ / "link.jsonl";
    // The link has a different path from the firmware file but leads to the same one, so comparing
    // the two names as text would not notice the clash.
    fs::create_symlink(firmware, link);
    struct Case {
        const char* name;
        std::string arguments;
        std::string environment;
    };
    const Case cases[] = {
        {"same path", "--trace '" + firmware + "'", ""},
        {"through a link", "--trace '" + link.string() + "'", ""},
        {"from the environment", "", "ZAL_TRACE='" + firmware + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlashRun r = Flash("--device sim " + c.arguments + " '" + firmware + "'", c.environment);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The whole content is compared, so a file emptied by being opened for writing would fail
        // as surely as one with trace lines in it.
        EXPECT_EQ(ReadWholeFile(firmware), std::string(bytes.begin(), bytes.end())) << "the firmware file is intact";
    }
}

TEST_F(ZalFlashEndings, InfoShowsALongOrStrangeFileNameWholeAndOnlyReadsTheFile) {
    const auto image = Segmented(1000, {{0, 1000, 0, 13, 1}});
    struct Case {
        const char* name;
        std::string file;
        std::string shown;
    };
    // With its ending the name has 244 characters, just under the 255 bytes that common file
    // systems allow for one name.
    const std::string longName = std::string(240, 'n') + ".chy";
    const Case cases[] = {
        {"long name", longName, longName},
        {"control characters", "a\x1b[2Jb\tc.chy", "a\\x1B[2Jb\\x09c.chy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sub = dir_ / std::string(20, 'd');
        fs::create_directories(sub);
        // Write is given the path relative to the test's folder, and the test goes on with the
        // full path it returns.
        const std::string path = Write((sub / c.file).lexically_relative(dir_).string(), image);
        // Only the owner's read permission is left, so an --info that opened the file for writing
        // would fail for an ordinary user.
        fs::permissions(path, fs::perms::owner_read, fs::perm_options::replace);
        const FlashRun r = Flash("--info '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string expected = "File:     " + (sub.string() + "/" + c.shown) + "\n";
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        // A raw escape character could make the terminal clear its screen or move its cursor. It
        // has to be shown as the four characters \x1B, and none may be left anywhere in the
        // output.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }
}

}  // namespace
