/*
 * Runs the user interface on one thread, the one that called Init, and brings work from other
 * threads to it through a hidden message window. Queued control operations are drained there and
 * applied to panels one by one; posted work, waiting calls and timers arrive as messages to the
 * same window. Events from panels go the other way, through OnPanelEvent to the dispatcher. Panels
 * are owned by a map keyed by handle, and a panel discarded during a callback is kept until the
 * callbacks have returned.
 */
#include "platform/win32/win32_engine.h"

#include <commctrl.h>

#include <cstring>

#include "platform/win32/win32_chip_picture.h"
#include "platform/win32/win32_dpi.h"
#include "platform/win32/win32_panel.h"
#include "platform/win32/win32_text.h"

namespace {

const wchar_t kMessageWindowClass[] = L"ZalEngineMessages";
// Posted to the message window: drain the queued control operations; run a posted piece of work
// (lParam: a heap std::function); run a piece of work for a waiting thread (lParam: its function).
constexpr UINT WM_ZAL_DRAIN = WM_APP + 1;
constexpr UINT WM_ZAL_WORK = WM_APP + 2;
constexpr UINT WM_ZAL_RUN = WM_APP + 3;

bool RegisterClasses(HINSTANCE instance) {
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = PanelWindowProc;
    panel.hInstance = instance;
    panel.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Window classes take a system colour as its index plus one.
    panel.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    panel.hIcon = ChipIcon(GetSystemMetrics(SM_CXICON));
    panel.hIconSm = ChipIcon(GetSystemMetrics(SM_CXSMICON));
    if (!panel.hIcon) panel.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    panel.lpszClassName = kPanelClass;
    WNDCLASSEXW messages{};
    messages.cbSize = sizeof messages;
    // Creation messages arrive before the window knows its engine, so the class starts with the
    // default procedure and Init swaps in the real one.
    messages.lpfnWndProc = DefWindowProcW;
    messages.hInstance = instance;
    messages.lpszClassName = kMessageWindowClass;
    // A class left registered by an earlier engine in this process counts as success.
    const bool panelOk = RegisterClassExW(&panel) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    const bool messagesOk = RegisterClassExW(&messages) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return panelOk && messagesOk;
}

}  // namespace

Win32Engine::Win32Engine() = default;

// Must run on the window's thread, since DestroyWindow fails on any other.
Win32Engine::~Win32Engine() {
    if (CurrentEngine() == this) SetEngine(nullptr);
    if (!initialised_.load()) return;
    // Cleared first, so Post, RunOnGui and Every turn new work away while the panels are being
    // destroyed.
    initialised_.store(false);
    panels_.clear();
    discarded_.clear();
    if (messageWindow_) {
        for (const auto& [id, work] : timers_) KillTimer(messageWindow_, id);
        // Back to the default procedure, so messages sent during destruction do not reach an
        // engine that is being taken apart.
        SetWindowLongPtrW(messageWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        DestroyWindow(messageWindow_);
    }
    // Work posted to the window that is gone still owns its function.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_ZAL_WORK, WM_ZAL_WORK, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
}

int Win32Engine::Init(int, char**) {
    // A repeated call changes nothing: it gives 1 on the window's thread and 0 on another.
    if (initialised_.load()) return OnGuiThread() ? 1 : 0;
    // Has to come before the first window is created, as the density mode cannot be changed
    // reliably afterwards.
    UsePerMonitorDpi();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterClasses(instance)) return 0;
    messageWindow_ =
        CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!messageWindow_) return 0;
    // The engine pointer goes in before the procedure that reads it.
    SetWindowLongPtrW(messageWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(messageWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MessageWindowProc));
    // Set before initialised_, so a thread that sees the flag also sees the right thread id.
    guiThread_ = std::this_thread::get_id();
    initialised_.store(true);
    return 1;
}

bool Win32Engine::OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

LRESULT CALLBACK Win32Engine::MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* engine = reinterpret_cast<Win32Engine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (engine) return engine->OnMessageWindow(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Engine::OnMessageWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ZAL_DRAIN: Drain(); return 0;
    case WM_ZAL_WORK: {
        // Takes ownership back from the message, so the function is freed even if running it
        // throws.
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
        Drain();  // the operations made before it were queued before it
        (*work)();
        return 0;
    }
    // The function belongs to the sender, which is blocked until this returns, so it is not
    // deleted here.
    case WM_ZAL_RUN: (*reinterpret_cast<const std::function<void()>*>(lParam))(); return 0;
    case WM_TIMER:
        // A tick whose id is not in the map is ignored.
        if (auto it = timers_.find(wParam); it != timers_.end()) {
            Drain();
            auto work = it->second;  // may start or end timers
            work();
        }
        return 0;
    default: return DefWindowProcW(messageWindow_, message, wParam, lParam);
    }
}

// Returns after work has finished, whichever thread calls. False means it was not run because the
// engine is not initialised. A caller on another thread must not hold a lock that work needs, or
// both threads wait for ever.
bool Win32Engine::RunOnGui(const std::function<void()>& work) {
    if (!initialised_.load()) return false;
    if (OnGuiThread()) {
        work();
        return true;
    }
    // The window's thread runs sent messages while it waits in any message loop, popups' included.
    SendMessageW(messageWindow_, WM_ZAL_RUN, 0, reinterpret_cast<LPARAM>(&work));
    return true;
}

// Returns without waiting, even on the window's thread. Once the message is queued its receiver
// owns the heap copy; if queuing fails it is deleted here.
void Win32Engine::Post(std::function<void()> work) {
    if (!initialised_.load()) return;
    auto* heap = new std::function<void()>(std::move(work));
    if (!PostMessageW(messageWindow_, WM_ZAL_WORK, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

// Calls from other threads are ignored: timers_ has no lock, and a timer has to be set by the
// thread that owns the window.
void Win32Engine::Every(unsigned milliseconds, std::function<void()> work) {
    if (!initialised_.load() || !OnGuiThread()) return;
    const UINT_PTR id = nextTimer_++;
    timers_[id] = std::move(work);
    SetTimer(messageWindow_, id, milliseconds, nullptr);
}

// The engine keeps ownership; the pointer is good only until the panel is discarded. An unknown
// handle gives nullptr, which the lookups below turn into a default.
Win32Panel* Win32Engine::Panel(int panel) const {
    auto it = panels_.find(panel);
    return it == panels_.end() ? nullptr : it->second.get();
}

HWND Win32Engine::PanelHandle(int panel) const {
    Win32Panel* p = Panel(panel);
    return p ? p->Window() : nullptr;
}

int Win32Engine::PanelDpi(int panel) const {
    Win32Panel* p = Panel(panel);
    return p ? p->Dpi() : 96;
}

// Converts lengths given for 96 dpi: 10 becomes 15 on a panel at 144 dpi and stays 10 for an
// unknown panel.
int Win32Engine::Scaled(int panel, int logical) const { return MulDiv(logical, PanelDpi(panel), 96); }

HFONT Win32Engine::PanelFont(int panel) const {
    Win32Panel* p = Panel(panel);
    return p ? p->Font() : nullptr;
}

// --- panels ---------------------------------------------------------------------------------

int Win32Engine::LoadPanelOnGui(const PanelDef* def) {
    const int handle = NewPanelHandle();
    auto panel = std::make_unique<Win32Panel>(*this, *def, handle);
    // A panel without a window is dropped here, before it enters the map or is marked loaded.
    if (!panel->Window()) return kNotInitialised;
    panels_[handle] = std::move(panel);
    MarkLoaded(handle, def);
    return handle;
}

void Win32Engine::OnPanelEvent(int panel, int control, int event) {
    Dispatch(panel, control, event);
    // Panels discarded during the callback are freed only once the outermost one is done; a nested
    // event leaves them, as code further up the stack may still use them.
    if (callbackDepth_ == 0) discarded_.clear();
}

bool Win32Engine::TakesEvents(int panel, int control) const {
    // A dimmed or hidden control is not pressed, whatever message says so.
    Win32Panel* p = Panel(panel);
    Win32Control* native = p ? p->Control(control) : nullptr;
    return native && !native->dimmed && native->visible;
}

// The result counts only when *handled is true. The two session messages are dealt with first and
// do not reach the hook.
LRESULT Win32Engine::OnPanelMessage(int panel, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = false;
    if (message == WM_QUERYENDSESSION) {
        *handled = true;
        return TRUE;  // the logoff may go ahead: the upgrade is ended when it does
    }
    if (message == WM_ENDSESSION) {
        *handled = true;
        // wParam is zero when the logoff was called off, and then the program carries on.
        if (wParam) EndSession();
        return 0;
    }
    LRESULT result = 0;
    if (messageHook_ && messageHook_(panel, message, wParam, lParam, &result)) {
        *handled = true;
        return result;
    }
    return 0;
}

void Win32Engine::EndSession() {
    // Every top-level window hears of it: the first one ends the program's work.
    if (sessionEnded_) return;
    // Set before the callback, so a session message arriving while it runs does not start the
    // ending again.
    sessionEnded_ = true;
    if (sessionEnd_) sessionEnd_();
    QuitUserInterface(0);
}

// On false, for an unknown panel or control, *value is left as it was.
bool Win32Engine::ReadControl(int panel, int control, std::string* value) {
    Win32Panel* p = Panel(panel);
    Win32Control* c = p ? p->Control(control) : nullptr;
    if (!c) return false;
    *value = p->Value(*c);
    return true;
}

// --- applying operations on the window's thread ---------------------------------------------

void Win32Engine::RequestDrain() { PostMessageW(messageWindow_, WM_ZAL_DRAIN, 0, 0); }

// Handles operations in two steps: those on the whole panel return from the first switch, the rest
// need a control and go on to the second. An operation on an unknown panel or control is dropped.
void Win32Engine::Apply(const ControlOp& op) {
    auto it = panels_.find(op.panel);
    if (it == panels_.end()) return;  // discarded meanwhile
    Win32Panel& panel = *it->second;
    using K = ControlOp::Kind;
    switch (op.kind) {
    case K::Title: panel.SetTitle(op.text); return;
    case K::Display:
        // A panel already on screen is left alone.
        if (!IsWindowVisible(panel.Window())) panel.Show();
        return;
    case K::Hide: panel.Hide(); return;
    case K::Popup: panel.ShowAsPopup(PopupOwner()); return;
    case K::Discard: {
        // Out of the map before it is hidden, so messages caused by hiding no longer find it by
        // its handle.
        std::unique_ptr<Win32Panel> gone = std::move(it->second);
        panels_.erase(it);
        ShowWindow(gone->Window(), SW_HIDE);
        // With no callback running, gone destroys the panel at the end of this block instead.
        if (callbackDepth_ > 0) discarded_.push_back(std::move(gone));  // a callback of this very panel may be running
        return;
    }
    default: break;
    }
    Win32Control* c = panel.Control(op.control);
    if (!c) return;
    switch (op.kind) {
    case K::Dimmed: panel.SetDimmed(*c, op.number != 0); break;
    case K::Visible: panel.SetVisible(*c, op.number != 0); break;
    case K::Label: panel.SetLabel(*c, op.text); break;
    case K::MaxLength: panel.SetMaxLength(*c, op.number); break;
    case K::ReplaceText: panel.ReplaceText(*c, op.text); break;
    case K::Append: panel.Append(*c, op.text); break;
    case K::Number: panel.SetNumber(*c, op.number); break;
    case K::ResetText: panel.ResetText(*c, op.text); break;
    default: break;
    }
}

// Prefers the active panel, which may itself be a popup, so popups can stack. Otherwise any
// visible panel that is not a popup will do, and with none the popup has no owner.
HWND Win32Engine::PopupOwner() const {
    HWND active = GetActiveWindow();
    for (const auto& [handle, panel] : panels_)
        if (panel->Window() == active && IsWindowVisible(active)) return active;
    for (const auto& [handle, panel] : panels_)
        if (IsWindowVisible(panel->Window()) && !panel->IsPopup()) return panel->Window();
    return nullptr;
}
