// Both panels loaded on a headless engine, as after start-up, with the service access code set
// to a cheap hash of the installed code and every piece of shared state back at its start.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "platform/engine/headless_engine.h"

inline constexpr const char* kInstalledCode = "QXW_vorpaxient";

// The stored form of code with few iterations, so tests do not pay for a real check.
std::string CheapAccessCodeHash(const std::string& code);

class AppPanelsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HeadlessEngine::ControlState Rel(int control) const { return engine.Control(rel, control); }
    bool Visible(int control) const { return Rel(control).visible != 0; }
    bool Dimmed(int control) const { return Rel(control).dimmed != 0; }
    // The changes the engine reported since the last call.
    std::vector<HeadlessEngine::ControlChange> TakeChanges();
    // The operator's actions, run at once (the test thread is the engine's thread).
    void CommitNow(int panel, int control);
    void CloseNow(int panel);
    void TypeNow(int panel, int control, const std::string& text);

    HeadlessEngine engine;
    int rel = 0;
    int pw = 0;

private:
    Settings savedSettings{};
    std::vector<HeadlessEngine::ControlChange> changes;
};
