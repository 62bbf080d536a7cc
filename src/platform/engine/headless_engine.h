// The engine without a screen, for the terminal front end and the tests: panels are plain state,
// every operation is safe from any thread, a front end can follow every change of a control, and
// popups are answered by whoever drives it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/panel_def.h"

class HeadlessEngine : public Engine {
public:
    struct ControlState {
        ControlKind kind = ControlKind::Decoration;
        std::string constant;
        std::string text;  // string control, text message, text box contents
        int number = 0;    // slide display, LED
        std::string label;
        int dimmed = 0;
        int visible = 1;
        int maxLength = 0;
    };
    enum class Change { Value, Number, Append, Reset, Dimmed, Visible, Label, MaxLength, Title, Shown, Hidden };
    struct ControlChange {
        int panel;
        int control;  // 0 for panel changes (Title, Shown, Hidden)
        Change change;
        std::string text;
        int number;
    };
    using Observer = std::function<void(const ControlChange&)>;

    // Popups. Defaults: messages are recorded, confirmations answered no, file selection cancelled.
    struct Popup {
        std::string kind;  // "message", "confirm", "file"
        std::string title;
        std::string text;  // message text; for "file": the type list
    };
    std::function<void(const std::string& title, const std::string& text)> onMessage;
    std::function<int(const std::string& title, const std::string& text)> onConfirm;
    // Fills path and returns a FileSelectPopup result.
    std::function<int(const std::string& title, const std::string& typeList, std::string& path)> onFileSelect;

    HeadlessEngine();
    ~HeadlessEngine() override;

    // Called for every change, in the order the changes were made, on the thread that made it.
    // The observer must not call back into the engine.
    void SetObserver(Observer observer);

    // Queries (copies, any thread).
    ControlState Control(int panel, int control) const;
    std::string PanelTitle(int panel) const;
    bool PanelShown(int panel) const;
    bool PanelLoaded(int panel) const;
    std::vector<Popup> Popups() const;
    int QuitCode() const;
    bool Quitting() const;

    // Operator actions. Post runs a function on the engine's thread (inside RunUserInterface or
    // ProcessSystemEvents there); Commit/Close/Type post the action and return at once.
    void Post(std::function<void()> action);
    void Commit(int panel, int control);                         // as a press of a button or Enter in a string control
    void Close(int panel);                                       // as the panel's close box
    void Type(int panel, int control, const std::string& text);  // replaces a string control's text
    // Runs the posted actions now when called on the engine's thread (tests without a loop).
    void RunPosted();

    int Init(int argc, char** argv) override;
    int LoadPanel(int parentPanel, const char* resourceFile, int resourceId) override;
    int DisplayPanel(int panel) override;
    int HidePanel(int panel) override;
    int DiscardPanel(int panel) override;
    int InstallPopup(int panel) override;
    int SetPanelAttribute(int panel, int attribute, const char* value) override;
    int SetCtrlAttribute(int panel, int control, int attribute, int value) override;
    int SetCtrlAttribute(int panel, int control, int attribute, const char* value) override;
    int GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize) override;
    int SetCtrlVal(int panel, int control, const char* text) override;
    int SetCtrlVal(int panel, int control, int value) override;
    int ResetTextBox(int panel, int control, const char* text) override;
    int MessagePopup(const char* title, const char* text) override;
    int ConfirmPopup(const char* title, const char* text) override;
    int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                        const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                        int allowCancel, int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) override;
    int RunUserInterface() override;
    int QuitUserInterface(int returnCode) override;
    int ProcessSystemEvents() override;

private:
    struct Panel {
        const PanelDef* def = nullptr;
        std::string title;
        bool shown = false;
        std::map<int, ControlState> controls;
    };
    void Notify(const ControlChange& change);           // with mutex_ held
    ControlState* FindControl(int panel, int control);  // with mutex_ held
    void InvokeCallback(int panel, int control, int event);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, Panel> panels_;
    int nextPanel_ = 1;
    Observer observer_;
    std::vector<Popup> popups_;
    std::deque<std::function<void()>> posted_;
    std::thread::id engineThread_;
    bool quitting_ = false;
    int quitCode_ = 0;
};
