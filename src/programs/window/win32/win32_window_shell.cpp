#include "programs/window/win32/win32_window_shell.h"

#include <csignal>
#include <optional>
#include <string>
#include <utility>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/startup.h"
#include "platform/engine/clock.h"
#include "platform/os/termination_signals.h"
#include "platform/win32/win32_text.h"
#include "programs/window/keyboard_mnemonics.h"
#include "programs/window/win32/win32_window_face.h"
#include "programs/window/window_additions.h"
#include "upgrade/worker.h"

namespace {

// How long a logoff waits for the upgrade to stop after the abort (a block in flight, the
// device's reply to the abort): Windows shows its "closing programs" screen meanwhile.
constexpr double kSessionEndWaitSeconds = 20.0;

}  // namespace

Win32WindowShell::Win32WindowShell() {
    // A logoff or a shutdown ends the upgrade as Abort does, and the program as SIGTERM does on
    // Linux (exit status 143): the device is left closed and the history written before Windows
    // may stop the process.
    engine_.SetSessionEndHandler([this] {
        NoteTerminationRequest(SIGTERM);
        if (!UpgradeUnderway()) return;
        AbortRunningUpgradeAtClose();
        const double until = Timer() + kSessionEndWaitSeconds;
        while (UpgradeUnderway() && Timer() < until) engine_.ProcessSystemEvents();
    });
}

Win32WindowShell::~Win32WindowShell() {
    additions_.reset();
    face_.reset();
}

void Win32WindowShell::InstallAdditions(WindowAdditionsSetup setup) {
    engine_.SetLoopStartedHandler([this, setup = std::move(setup)] { Build(setup); });
}

void Win32WindowShell::Build(const WindowAdditionsSetup& setup) {
    HWND window = engine_.PanelHandle(relPanelHandle);
    if (!window) return;  // no main panel: nothing to add to
    face_ = std::make_unique<Win32WindowFace>(engine_, relPanelHandle, [this] {
        if (additions_) additions_->ChangeDevice();
    });
    additions_ = std::make_unique<WindowAdditions>(*face_, setup);
    engine_.Every(kWindowTickMs, [this] {
        if (additions_) additions_->Tick();
    });
    engine_.SetMessageHook([this](int panel, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        return panel == relPanelHandle && face_ && face_->OnMessage(message, wParam, lParam, result);
    });
    engine_.SetCloseGuard([this](int panel) { return !additions_ || additions_->CloseAllowed(panel); });

    // The same access keys as on Linux, and Ctrl+O for Browse... anywhere in the main window.
    for (const ControlMnemonic& m : ControlMnemonics())
        SetWindowTextW(GetDlgItem(window, Win32Engine::NativeControlId(m.control)), Wide(m.label).c_str());
    SetWindowTextW(GetDlgItem(window, Win32WindowFace::kChangeDeviceId), Wide(ChangeDeviceLabel()).c_str());
    engine_.SetKeyHook([this, window](const MSG& message) {
        if (message.message != WM_KEYDOWN || message.wParam != 'O' || GetKeyState(VK_CONTROL) >= 0 ||
            GetKeyState(VK_MENU) < 0 || GetAncestor(message.hwnd, GA_ROOT) != window)
            return false;
        engine_.OnPanelEvent(relPanelHandle, SFOGLIAY, EVENT_COMMIT);  // nothing when Browse... is dimmed
        return true;
    });

    engine_.SetFileTypesName(Message(M056));

    // Opened from Explorer ("zal-upgrade.exe FILE").
    additions_->LoadFileGiven();
}
