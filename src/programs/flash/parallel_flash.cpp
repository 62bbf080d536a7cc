#include "programs/flash/parallel_flash.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "app/printable_text.h"
#include "platform/os/child_process.h"
#include "platform/os/termination_signals.h"
#include "programs/flash/json_events.h"
#include "programs/flash/standard_output.h"
#include "programs/flash/terminal_input.h"
#include "text/hex_text.h"

namespace {

// A reader of standard output that went away: SIGPIPE where there is one (13 on Windows too).
#ifdef SIGPIPE
constexpr int kReaderGone = SIGPIPE;
#else
constexpr int kReaderGone = 13;
#endif

struct Child {
    std::string device;
    std::unique_ptr<ChildProcess> process;  // its standard output carries its JSON events
    bool running = false;
    std::string pending;  // bytes of an event line not yet complete
    std::string logLine;  // log text of a line not yet complete
    int percent = 0;
    std::string phase = "waiting";
    std::string verdict = "not-sent";
    double seconds = 0;
    std::string converter;
    int status = -1;
    bool resultSeen = false;          // the child's own `result` event came
    std::optional<JsonEvent> result;  // --json: passed on once the child's end is known
    int signal = 0;                   // the signal that ended the child, if one did
    bool reported = false;            // its device's result is out
};

// Waits for the child's end (its output has closed, so it is ending) and notes how it ended.
void AwaitChild(Child& child) {
    if (!child.running) return;
    child.process->Wait(-1);
    child.status = child.process->exitCode() >= 0 ? child.process->exitCode() : kExitFailed;
    child.signal = child.process->signal();
    child.running = false;
}

bool StartChild(const FlashOptions& options, Child& child, const char* program) {
    // The children never prompt: the parent asked once and passes the answers on.
    std::vector<std::string> arguments{program, "--json", "--device", child.device};
    if (options.historyPath.empty())
        arguments.push_back("--no-history");
    else
        arguments.insert(arguments.end(),
                         {"--history", options.historyServer.empty() ? options.historyPath : options.historyServer});
    if (options.applcode) arguments.insert(arguments.end(), {"--applcode", "--yes"});
    arguments.push_back(options.file);
    child.process = std::make_unique<ChildProcess>();
    std::string error;
    if (!child.process->Start(arguments, false, &error)) {
        std::fprintf(stderr, "zal-flash: cannot start an upgrade process: %s\n", error.c_str());
        return false;
    }
    return true;
}

void ShowLogLine(const Child& child, const std::string& line) {
    WriteStandardOutput("[" + PrintableText(child.device) + "] " + line + "\n");
}

const char* StatusOfExit(int status) {
    switch (status) {
    case kExitUpgraded: return "ok";
    case kExitNoDevice: return "no-device";
    case kExitNotSent: return "not-sent";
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
                      c.running ? c.phase.c_str() : c.verdict.c_str());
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
        else if (kind == "result")
            child.result = std::move(tagged);
        else
            EmitJsonEvent(tagged);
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
                std::fprintf(stderr,
                             "zal-flash: --applcode needs the service access code: set ZAL_ACCESS_CODE "
                             "or run it on a terminal\n");
                return kExitNotSent;
            }
            const std::optional<std::string> code = ReadSecretLine("Service access code: ");
            if (!code) return kExitNotSent;
#ifdef _WIN32
            _putenv_s("ZAL_ACCESS_CODE", code->c_str());
#else
            setenv("ZAL_ACCESS_CODE", code->c_str(), 1);
#endif
        }
        if (!options.yes &&
            (!StdinIsTerminal() || !AskYesNo("Change the application code of " + std::to_string(devices.size()) +
                                             " devices, then reprogram them?"))) {
            std::fprintf(stderr, "zal-flash: not confirmed; nothing was sent\n");
            return kExitNotSent;
        }
    }

    std::vector<Child> children(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        children[i].device = devices[i];
        children[i].running = StartChild(shared, children[i], program);
        if (!children[i].running) children[i].status = kExitNotSent;
    }
    const bool drawProgress = !options.json && StderrIsTerminal();
    bool drawn = false;
    bool forwarded = false;
    for (;;) {
        // Ctrl-C on a terminal reaches every child by itself; any other request is passed on, once,
        // so each child ends its upgrade cleanly.
        if (const int request = TerminationRequest(); request != 0 && !forwarded) {
            forwarded = true;
            for (const Child& c : children)
                if (c.running) c.process->AskToStop(request == kReaderGone ? SIGTERM : request);
        }
        std::vector<ChildProcess*> watched;
        for (Child& c : children)
            if (c.running && c.process->OutputOpen()) watched.push_back(c.process.get());
        if (watched.empty()) break;
        WaitForChildren(watched, 200);
        bool progressChanged = false;
        for (Child& c : children) {
            if (!c.running || !c.process->OutputOpen()) continue;
            const bool open = c.process->ReadOutput(&c.pending);
            for (size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
                // A line whose fields are not of the types an event has is outside input too: it
                // is passed over, and the run goes on.
                try {
                    HandleEvent(c, c.pending.substr(0, end), options.json, progressChanged);
                } catch (const nlohmann::json::type_error&) {
                }
                c.pending.erase(0, end + 1);
            }
            if (!open) {
                // Its result goes out as soon as its end is known, not with the last device's.
                AwaitChild(c);
                ReportResult(c, options.json);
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
