// The headless engine with its popups answered on the terminal (or, with --json, told as events):
// the panels, callbacks and worker of the window run unchanged behind it.
#pragma once

#include "platform/engine/headless_engine.h"

struct TerminalEngine {
    HeadlessEngine engine;
    // --yes: the confirmation popup is answered yes without asking.
    bool confirmWithoutAsking = false;

    explicit TerminalEngine(bool json);
    ~TerminalEngine();
    TerminalEngine(const TerminalEngine&) = delete;
    TerminalEngine& operator=(const TerminalEngine&) = delete;
};
