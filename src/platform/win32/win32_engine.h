// The run-time engine on native Win32 controls, for the window Windows operators use.
//
// The thread that calls Init is the window's thread: it owns every window and runs every callback.
// Control and panel operations may come from any thread. Made on the window's thread they are
// applied at once (after any still waiting from other threads, so their order holds). Made on
// another thread (the upgrade worker) they are checked at once, queued and applied on the window's
// thread in the order they were made; the caller never waits for the window's thread. Operations
// that must answer (LoadPanel, GetCtrlVal, the popups) wait for it when called from another thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/panel_def.h"
#include "platform/engine/widget_engine.h"

class Win32Panel;

class Win32Engine final : public WidgetEngine {
public:
    Win32Engine();
    ~Win32Engine() override;
    Win32Engine(const Win32Engine&) = delete;
    Win32Engine& operator=(const Win32Engine&) = delete;

    int Init(int argc, char** argv) override;
    int MessagePopup(const char* title, const char* text) override;
    int ConfirmPopup(const char* title, const char* text) override;
    int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                        const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                        int allowCancel, int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) override;
    int RunUserInterface() override;
    int QuitUserInterface(int returnCode) override;
    int ProcessSystemEvents() override;

    // --- for the window front end and its tests (window's thread unless said) -----------------
    // The window of a loaded panel; nullptr for an unknown handle. A control is its child with
    // the id NativeControlId(control).
    HWND PanelHandle(int panel) const;
    static int NativeControlId(int control) { return 1000 + control; }
    // The dots per inch the panel is drawn at, and a length in the panel table's logical pixels
    // at that density.
    int PanelDpi(int panel) const;
    int Scaled(int panel, int logical) const;
    HFONT PanelFont(int panel) const;

    // A message of a panel's window the engine does not handle itself (WM_CTLCOLORSTATIC of an
    // added control, WM_DRAWITEM, WM_SIZE after the panel's own layout); true when handled, with
    // *result the answer.
    using MessageHook = std::function<bool(int panel, UINT message, WPARAM, LPARAM, LRESULT* result)>;
    void SetMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }
    // Looks at every message before it is dispatched (keyboard shortcuts); true when it was used.
    using KeyHook = std::function<bool(const MSG& message)>;
    void SetKeyHook(KeyHook hook) { keyHook_ = std::move(hook); }
    // A logoff or shutdown is going ahead: runs on the window's thread before the program loses
    // its loop; the program ends what it must end there (the process may be stopped after it).
    void SetSessionEndHandler(std::function<void()> handler) { sessionEnd_ = std::move(handler); }
    // Any thread: runs work on the window's thread, after the control operations the calling
    // thread made before it. Dropped before Init and after the engine is gone.
    void Post(std::function<void()> work);
    // Window's thread: runs work every `milliseconds` until the engine is gone.
    void Every(unsigned milliseconds, std::function<void()> work);

    // For the panel windows (window's thread).
    void OnPanelEvent(int panel, int control, int event);
    LRESULT OnPanelMessage(int panel, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

private:
    bool OnGuiThread() const override;
    bool RunOnGui(const std::function<void()>& work) override;
    bool ReadControl(int panel, int control, std::string* value) override;
    bool TakesEvents(int panel, int control) const override;
    void RequestDrain() override;
    void Apply(const ControlOp& op) override;
    int LoadPanelOnGui(const PanelDef* def) override;
    Win32Panel* Panel(int panel) const;
    HWND PopupOwner() const;
    void EndSession();
    static LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessageWindow(UINT message, WPARAM wParam, LPARAM lParam);
    bool Translate(MSG& message);

    std::thread::id guiThread_;
    HWND messageWindow_ = nullptr;  // target of what other threads post to the window's thread

    std::map<int, std::unique_ptr<Win32Panel>> panels_;   // window's thread only
    std::vector<std::unique_ptr<Win32Panel>> discarded_;  // destroyed outside their callbacks
    bool looping_ = false;
    bool quitPending_ = false;
    int quitCode_ = 0;
    bool sessionEnded_ = false;
    MessageHook messageHook_;
    KeyHook keyHook_;
    std::function<void()> sessionEnd_;
    std::map<UINT_PTR, std::function<void()>> timers_;
    UINT_PTR nextTimer_ = 100;
};
