/*
 * Ties the application's start and end to one object's lifetime, with its popups routed to
 * standard error, JSON events or a terminal question.
 */
#include "programs/flash/terminal_engine.h"

#include <cstdio>

#include "app/printable_text.h"
#include "app/startup.h"
#include "programs/flash/json_events.h"
#include "programs/flash/terminal_input.h"

TerminalEngine::TerminalEngine(bool json) {
    engine.onMessage = [json](const std::string& title, const std::string& text) {
        if (!json) {
            std::fprintf(stderr, "%s: %s\n", PrintableText(title).c_str(), PrintableLines(text).c_str());
            return;
        }
        JsonEvent event = NewJsonEvent("popup");
        PutJsonText(event, "title", title);
        PutJsonText(event, "text", text);
        EmitJsonEvent(event);
    };
    // Reads the flag at each popup, so it can still be set after construction.
    engine.onConfirm = [this](const std::string& title, const std::string& text) {
        if (confirmWithoutAsking) return 1;
        return AskYesNo(title + ": " + text) ? 1 : 0;
    };
    // The callbacks are in place before the application starts.
    SetEngine(&engine);
    StartApp(0, nullptr);
}

TerminalEngine::~TerminalEngine() {
    // The application ends while the engine is still set.
    EndApp(RunningUpgrade::RunsToItsEnd);
    SetEngine(nullptr);
}
