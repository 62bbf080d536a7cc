// The window program on the Win32 engine (Windows): the additions built on the main panel once the
// loop has started, Ctrl+O for Browse..., the access keys, and a logoff or shutdown during an
// upgrade ending it the way Abort does before the process goes.
#pragma once

#include <memory>

#include "platform/win32/win32_engine.h"
#include "programs/window/window_shell.h"

class Win32WindowFace;
class WindowAdditions;

class Win32WindowShell final : public WindowShell {
public:
    Win32WindowShell();
    ~Win32WindowShell() override;
    Engine& WindowEngine() override { return engine_; }
    void InstallAdditions(WindowAdditionsSetup setup) override;

    // For the tests (window's thread): the engine, and the face once the additions are built.
    Win32Engine& NativeEngine() { return engine_; }
    Win32WindowFace* Face() { return face_.get(); }

private:
    void Build(const WindowAdditionsSetup& setup);

    Win32Engine engine_;
    std::unique_ptr<Win32WindowFace> face_;
    std::unique_ptr<WindowAdditions> additions_;
};
