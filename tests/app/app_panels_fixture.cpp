/*
 * Gives each test the same starting state and acts as the operator on a headless engine. SetUp
 * resets the shared globals, installs the engine and loads the panels; the helpers then perform
 * one action and run what it posted before they return. Reported control changes gather in a list
 * until TakeChanges hands them over.
 */
#include "app_panels_fixture.h"

#include <cstring>

#include "app/access_code.h"
#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "app/startup.h"
#include "upgrade/firmware_image.h"
#include "upgrade/upgrade_state.h"

std::string CheapAccessCodeHash(const std::string& code) {
    static const uint8_t salt[] = {0x5a, 0x41, 0x4c, 0x20, 0x74, 0x65, 0x73, 0x74};
    return HashAccessCode(code, 1000, salt, sizeof salt);
}

void AppPanelsTest::SetUp() {
    savedSettings = settings;
    const std::string stored = CheapAccessCodeHash(kInstalledCode);
    std::strcpy(settings.serviceAccessCode, stored.c_str());
    std::memset(typedAccessCode, 0, sizeof typedAccessCode);
    firmwareImage.kind = kImageKindSegmented;
    firmwareImage.loaded = 0;
    upgradeState.command = 0;
    upgradeState.abortRequest = 0;

    SetEngine(&engine);
    engine.Init(0, nullptr);
    engine.SetObserver([this](const HeadlessEngine::ControlChange& change) { changes.push_back(change); });
    ASSERT_EQ(LoadPanels(), 0);
    rel = relPanelHandle;
    pw = passwordPanelHandle;
    // The observer was already set while the panels loaded; dropping those changes leaves a test
    // with only its own.
    TakeChanges();
}

void AppPanelsTest::TearDown() {
    // The engine is a member of the fixture and dies with it, so it must not stay installed.
    SetEngine(nullptr);
    relPanelHandle = passwordPanelHandle = 0;
    std::memset(typedAccessCode, 0, sizeof typedAccessCode);
    firmwareImage.kind = kImageKindSegmented;
    firmwareImage.loaded = 0;
    upgradeState.command = 0;
    upgradeState.abortRequest = 0;
    settings = savedSettings;
}

std::vector<HeadlessEngine::ControlChange> AppPanelsTest::TakeChanges() {
    // The observer runs on this thread only: every change in these tests is made here.
    std::vector<HeadlessEngine::ControlChange> taken;
    // The swap leaves the list empty, so a change is handed out once.
    taken.swap(changes);
    return taken;
}

void AppPanelsTest::CommitNow(int panel, int control) {
    engine.Commit(panel, control);
    engine.RunPosted();
}

void AppPanelsTest::CloseNow(int panel) {
    engine.Close(panel);
    engine.RunPosted();
}

void AppPanelsTest::TypeNow(int panel, int control, const std::string& text) {
    engine.Type(panel, control, text);
    engine.RunPosted();
}
