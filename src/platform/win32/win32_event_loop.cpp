// The engine's event loop: running the user interface until asked to quit, keyboard navigation
// between a panel's controls, the program's end asked from outside, and handling pending events
// from polling loops without spinning.
#include <chrono>
#include <thread>
#include <utility>

#include "platform/os/termination_signals.h"
#include "platform/win32/win32_engine.h"
#include "platform/win32/win32_panel.h"

namespace {

constexpr UINT_PTR kTerminationWatch = 1;

// The popups of the standard kind (message boxes, the file popup) open on this thread: ended as
// the operator would cancel them.
void EndStandardPopups() {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) EndDialog(window, IDCANCEL);
            return TRUE;
        },
        0);
}

}  // namespace

bool Win32Engine::Translate(MSG& message) {
    if (keyHook_ && keyHook_(message)) return true;
    // Tab, the arrow keys, Alt+letter and Enter between a panel's controls, as in a dialog.
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    for (const auto& [handle, panel] : panels_)
        if (panel->Window() == root) return IsDialogMessageW(root, &message) != 0;
    return false;
}

int Win32Engine::RunUserInterface() {
    if (!initialised_.load() || !OnGuiThread() || looping_) return kNotInitialised;
    Drain();
    if (quitPending_) {  // asked to quit before the loop ran (e.g. from inside a popup)
        quitPending_ = false;
        return quitCode_;
    }
    looping_ = true;
    // A request to end the program (a console's close, Ctrl-C) ends the loop as the close box
    // would, popups first; the program then ends its upgrade and itself. A handler may not touch
    // the windows, so the request is looked at here, a few times a second.
    timers_[kTerminationWatch] = [this] {
        if (TerminationRequest() == 0) return;
        EndStandardPopups();
        QuitUserInterface(0);
    };
    SetTimer(messageWindow_, kTerminationWatch, 200, nullptr);
    if (auto started = std::exchange(loopStarted_, nullptr)) Post(std::move(started));
    MSG message;
    while (!quitPending_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) quitCode_ = static_cast<int>(message.wParam);
            break;
        }
        if (Translate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(messageWindow_, kTerminationWatch);
    timers_.erase(kTerminationWatch);
    looping_ = false;
    quitPending_ = false;
    return quitCode_;
}

int Win32Engine::QuitUserInterface(int returnCode) {
    if (!initialised_.load()) return kNotInitialised;
    if (!OnGuiThread()) {
        Post([this, returnCode] { QuitUserInterface(returnCode); });
        return 0;
    }
    quitCode_ = returnCode;
    quitPending_ = true;
    PostMessageW(messageWindow_, WM_NULL, 0, 0);  // wakes the loop to look at the flag
    return 0;
}

int Win32Engine::ProcessSystemEvents() {
    if (!initialised_.load() || !OnGuiThread()) {
        // Another thread has no events here: give the processor away briefly, so a polling loop
        // costs nothing while keeping its timing to within a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(900));
        return 0;
    }
    MSG message;
    bool any = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that owns it
            break;
        }
        if (Translate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Nothing was pending: wait for the next event, for at most a millisecond.
    if (!any) MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return 0;
}
