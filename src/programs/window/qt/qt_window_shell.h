// The window program on the Qt engine (Linux): the additions built on the main panel once the loop
// has started, their widgets placed in the band above the log.
#pragma once

#include "platform/qt/qt_engine.h"
#include "programs/window/window_shell.h"

class QtWindowShell final : public WindowShell {
public:
    Engine& WindowEngine() override { return engine_; }
    void InstallAdditions(WindowAdditionsSetup setup) override;

private:
    QtEngine engine_;
};

// The whole program on the Qt window, as main runs it (zal_upgrade_program.h).
int RunZalUpgrade(int argc, char** argv);
