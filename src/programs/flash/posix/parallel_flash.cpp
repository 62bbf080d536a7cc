#include "programs/flash/parallel_flash.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/printable_text.h"
#include "platform/os/termination_signals.h"
#include "programs/flash/json_events.h"
#include "programs/flash/standard_output.h"
#include "programs/flash/terminal_input.h"
#include "text/hex_text.h"

namespace {

struct Child {
    std::string device;
    pid_t pid = -1;
    int output = -1;        // the child's standard output: its JSON events
    std::string pending;    // bytes of an event line not yet complete
    std::string logLine;    // log text of a line not yet complete
    int percent = 0;
    std::string phase = "waiting";
    std::string verdict = "not-sent";
    double seconds = 0;
    std::string converter;
    int status = -1;
    bool resultSeen = false;  // the child's own `result` event came
    std::optional<JsonEvent> result;  // --json: passed on once the child's end is known
    int signal = 0;                   // the signal that ended the child, if one did
    bool reported = false;            // its device's result is out
};

// Waits for the child's end (its output has closed, so it is ending) and notes how it ended.
void AwaitChild(Child& child) {
    if (child.pid <= 0) return;
    int raw = 0;
    while (waitpid(child.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    child.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : EXIT_FAILED;
    child.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    child.pid = -1;
}

pid_t StartChild(const FlashOptions& options, const std::string& device, const char* program, int* output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(pipeEnds[1]);
        if (pid < 0) close(pipeEnds[0]);
        *output = pipeEnds[0];
        return pid;
    }
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // The children never prompt: the parent asked once and passes the answers on.
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    std::vector<std::string> arguments{program, "--json", "--device", device};
    if (options.historyPath.empty()) arguments.push_back("--no-history");
    else arguments.insert(arguments.end(), {"--history", options.historyServer.empty() ? options.historyPath
                                                                                     : options.historyServer});
    if (options.applcode) arguments.insert(arguments.end(), {"--applcode", "--yes"});
    arguments.push_back(options.file);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program, argv.data());
    std::perror("zal-flash: cannot start an upgrade process");
    _exit(EXIT_NOT_SENT);
}

void ShowLogLine(const Child& child, const std::string& line) {
    WriteStandardOutput("[" + PrintableText(child.device) + "] " + line + "\n");
}

const char* StatusOfExit(int status) {
    switch (status) {
        case EXIT_UPGRADED: return "ok";
        case EXIT_NO_DEVICE: return "no-device";
        case EXIT_NOT_SENT: return "not-sent";
        default: return "failed";
    }
}

// The one `result` of each device, once its child has ended. A child that ended without its own
// (a device string it could not use, a crash) still gets one: a script reading the events expects
// exactly one per device. A child ended by a signal never counts as upgraded, whatever it said.
void ReportResult(Child& child, bool json) {
    if (std::exchange(child.reported, true)) return;
    const std::string killed =
        child.signal != 0 ? "the upgrade process ended by signal " + std::to_string(child.signal) : "";
    if (child.resultSeen && !(child.signal != 0 && child.verdict == "ok")) {
        if (json && child.result) EmitJsonEvent(*child.result);
        return;
    }
    child.verdict = child.resultSeen ? "failed" : StatusOfExit(child.status);
    if (!json) return;
    if (child.result) {
        (*child.result)["status"] = child.verdict;
        PutJsonText(*child.result, "reason", killed);
        EmitJsonEvent(*child.result);
        return;
    }
    ResultFacts facts;
    facts.status = child.verdict;
    facts.device = child.device;
    facts.reason = killed;
    EmitJsonEvent(NewResultEvent(facts));
}

// The progress of every device, one line each, redrawn in place on a terminal.
void DrawProgress(const std::vector<Child>& children, bool& drawn) {
    std::string text;
    if (drawn) text += "\033[" + std::to_string(children.size()) + "A";
    for (const Child& c : children) {
        char line[256];
        std::snprintf(line, sizeof line, "\r\033[K%-28s %3d%%  %s\n", PrintableText(c.device).c_str(), c.percent,
                      c.pid > 0 ? c.phase.c_str() : c.verdict.c_str());
        text += line;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    drawn = true;
}

// One event line from a child: shown as its own (with --json, passed on with the device added).
void HandleEvent(Child& child, const std::string& line, bool json, bool& progressChanged) {
    JsonEvent event = JsonEvent::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    const std::string kind = event.value("event", "");
    if (kind == "progress") {
        child.percent = event.value("percent", child.percent);
        child.phase = event.value("phase", child.phase);
        progressChanged = true;
    } else if (kind == "result") {
        child.resultSeen = true;
        child.verdict = event.value("status", child.verdict);
        child.seconds = event.value("seconds", 0.0);
        child.converter = event.value("converter", "");
    }
    if (json) {
        JsonEvent tagged = NewJsonEvent(kind.c_str());
        tagged["device"] = child.device;
        for (auto& [key, value] : event.items())
            if (key != "event") tagged[key] = value;
        if (kind == "progress") EmitJsonProgress(tagged, child.device);
        // A child that says ok and is then killed before it ends has not finished its upgrade
        // (its history, its converter's pins): the result waits for the child's end.
        else if (kind == "result") child.result = std::move(tagged);
        else EmitJsonEvent(tagged);
        return;
    }
    if (kind == "log") {
        // The exact bytes when the text was not UTF-8.
        std::string text = event.value("text", "");
        if (event.contains("text_hex")) {
            // A child's line is outside input too: a pair that is not hex ends the text, never the run.
            const JsonEvent& hex = event.at("text_hex");
            BytesFromHex(hex.is_string() ? hex.get_ref<const std::string&>() : std::string(), &text);
        }
        if (event.value("reset", false) && !child.logLine.empty()) {
            ShowLogLine(child, child.logLine);
            child.logLine.clear();
        }
        child.logLine += text;
        for (size_t end; (end = child.logLine.find('\n')) != std::string::npos;) {
            ShowLogLine(child, child.logLine.substr(0, end));
            child.logLine.erase(0, end + 1);
        }
    } else if (kind == "popup") {
        std::fprintf(stderr, "[%s] %s: %s\n", PrintableText(child.device).c_str(),
                     PrintableText(event.value("title", "")).c_str(), PrintableLines(event.value("text", "")).c_str());
    }
}

}  // namespace

int RunParallelFlash(const FlashOptions& options, const std::vector<std::string>& devices, const char* program) {
    FlashOptions shared = options;
    if (options.applcode) {
        // Asked once here, for every device.
        if (!std::getenv("ZAL_ACCESS_CODE")) {
            if (!StdinIsTerminal()) {
                std::fprintf(stderr, "zal-flash: --applcode needs the service access code: set ZAL_ACCESS_CODE "
                                     "or run it on a terminal\n");
                return EXIT_NOT_SENT;
            }
            const std::optional<std::string> code = ReadSecretLine("Service access code: ");
            if (!code) return EXIT_NOT_SENT;
            setenv("ZAL_ACCESS_CODE", code->c_str(), 1);
        }
        if (!options.yes && (!StdinIsTerminal() ||
                             !AskYesNo("Change the application code of " + std::to_string(devices.size()) +
                                       " devices, then reprogram them?"))) {
            std::fprintf(stderr, "zal-flash: not confirmed; nothing was sent\n");
            return EXIT_NOT_SENT;
        }
    }

    std::vector<Child> children(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        children[i].device = devices[i];
        children[i].pid = StartChild(shared, devices[i], program, &children[i].output);
        if (children[i].pid < 0) children[i].status = EXIT_NOT_SENT;
    }
    const bool drawProgress = !options.json && StderrIsTerminal();
    bool drawn = false;
    int forwarded = 0;
    for (;;) {
        // Ctrl-C on a terminal reaches every child by itself; any other request is passed on, once,
        // so each child ends its upgrade cleanly.
        if (const int request = TerminationRequest(); request != 0 && forwarded == 0) {
            forwarded = request == SIGPIPE ? SIGTERM : request;
            for (const Child& c : children)
                if (c.pid > 0) kill(c.pid, forwarded);
        }
        std::vector<pollfd> watched;
        std::vector<Child*> owners;
        for (Child& c : children) {
            if (c.output < 0) continue;
            watched.push_back({c.output, POLLIN, 0});
            owners.push_back(&c);
        }
        if (watched.empty()) break;
        if (poll(watched.data(), watched.size(), 200) < 0) continue;
        bool progressChanged = false;
        for (size_t k = 0; k < watched.size(); ++k) {
            if (!(watched[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Child& c = *owners[k];
            char buffer[4096];
            const ssize_t n = read(c.output, buffer, sizeof buffer);
            if (n <= 0) {
                close(c.output);
                c.output = -1;
                // Its result goes out as soon as its end is known, not with the last device's.
                AwaitChild(c);
                ReportResult(c, options.json);
                continue;
            }
            c.pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
                // A line whose fields are not of the types an event has is outside input too: it
                // is passed over, and the run goes on.
                try {
                    HandleEvent(c, c.pending.substr(0, end), options.json, progressChanged);
                } catch (const nlohmann::json::type_error&) {
                }
                c.pending.erase(0, end + 1);
            }
        }
        if (drawProgress && progressChanged) DrawProgress(children, drawn);
    }

    int worst = 0;
    for (Child& c : children) {
        AwaitChild(c);
        if (!options.json && !c.logLine.empty()) ShowLogLine(c, c.logLine);
        ReportResult(c, options.json);
        worst = std::max(worst, c.status);
    }
    if (drawProgress) DrawProgress(children, drawn);
    if (!options.json) {
        std::string table = "\nDEVICE                        VERDICT     SECONDS  CONVERTER\n";
        for (const Child& c : children) {
            char line[256];
            std::snprintf(line, sizeof line, "%-28s  %-10s  %7.1f  %s\n", PrintableText(c.device).c_str(),
                          c.verdict.c_str(), c.seconds, c.converter.empty() ? "-" : PrintableText(c.converter).c_str());
            table += line;
        }
        WriteStandardOutput(table);
    }
    return worst;
}
